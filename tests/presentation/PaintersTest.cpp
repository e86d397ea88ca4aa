// Team-colour painters and the mesh combiner: colours per submesh, the shared entries and their
// render queues, skinning data kept, the merge and hide rules and the level-of-detail insertion.
#include <gtest/gtest.h>

#include <unistd.h>

#include "flow/GameRoot.h"
#include "platform/io/Application.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "presentation/BakeMeshesToOne.h"
#include "presentation/CustomMesh.h"
#include "presentation/MeshPainters.h"

using namespace eng;

namespace {

// Checks that painters write vertex colours by submesh and that BakeMeshesToOne merges child
// meshes into one. Both record their result in root->Meshes under the component's name, and later
// objects of that name take the mesh or materials from the entry. The fixture gives each test a
// fresh engine and root, two empty scenes and the Rider_MPB material. Painter tests go through
// Spawn, which sets the fields inside a template; baking tests set fields directly and then run
// Engine::Frame, which does the merge.
class PresentationTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        GameRoot::ResetStaticsForTests();
        // The process id keeps test processes that run at the same time out of each other's data
        // folder.
        Application::SetPersistentDataPath(::testing::TempDir() + "paint_" + std::to_string(::getpid()));
        Log::SetQuiet(true);
        // Capture starts before any painter runs, because tests count the "Instantiate New Mesh"
        // lines to tell a new entry from a shared one.
        Log::StartCapture();
        SceneManager::RegisterScene("A", [] {});
        SceneManager::RegisterScene("B", [] {});
        SceneManager::LoadSceneImmediate("A");
        root = GameRoot::Instance();
        auto mat = std::make_shared<Material>();
        mat->name = "Rider_MPB";
        Resources::RegisterMaterial("Rider_MPB", mat);
    }
    void TearDown() override {
        Log::StopCapture();
        Engine::Reset();
        GameRoot::ResetStaticsForTests();
        Log::SetQuiet(false);
    }
    // Quads side by side, one per submesh (submesh s covers x in [s, s+1]).
    static std::shared_ptr<Mesh> Strip(int submeshes, bool colors) {
        auto m = std::make_shared<Mesh>();
        for (int s = 0; s < submeshes; ++s) {
            // Each quad has its own four vertices, so submesh s starts at vertex 4 * s. The tests
            // rely on this: vertex 8 belongs to submesh 2.
            int b = static_cast<int>(m->vertices.size());
            m->vertices.insert(m->vertices.end(),
                               {{float(s), 0, 0}, {s + 1.0f, 0, 0}, {s + 1.0f, 1, 0}, {float(s), 1, 0}});
            // Both triangles are wound the same way round, so the quad gets a single normal
            // direction.
            m->SetTriangles({b, b + 2, b + 1, b, b + 3, b + 2}, s);
        }
        m->RecalculateNormals();
        // The value 9 is a marker that no painter colour produces, so an untouched submesh can be
        // recognised. Without colours the array stays empty and the painter has to fill it in
        // itself.
        if (colors) m->colors32.assign(m->vertices.size(), Color32{9, 9, 9, 9});
        return m;
    }
    static GameObject* Painted(std::shared_ptr<Mesh> mesh) {
        GameObject* go = GameObject::Create("obj");
        go->AddComponent<MeshFilter>()->sharedMesh = std::move(mesh);
        go->AddComponent<MeshRenderer>()->SetSharedMaterial(std::make_shared<Material>());
        return go;
    }
    // at() throws when a painter left the colour array too short, where plain indexing would read
    // past its end.
    static Color32 At(const Mesh& m, int vertex) { return m.colors32.at(vertex); }
    GameRoot* root = nullptr;
};

const Color kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kGrey{0.5f, 0.5f, 0.5f, 1},
    kWhite{1, 1, 1, 1};

// Templates set the painter's fields before it wakes: build the template, then instantiate.
template <class P>
GameObject* Spawn(const std::string& path, std::shared_ptr<Mesh> mesh, std::function<void(P&)> set,
                  bool skinned = false) {
    // The builder captures by value because the registration outlives this call: a test can load
    // the same path again after a scene change. The captured mesh pointer is shared by the objects
    // built from it.
    Resources::RegisterTemplate(path, [mesh, set, skinned](GameObject& go) {
        if (skinned) {
            // The renderer and its mesh are put in place before the painter is added below, so
            // they are there when the painter wakes.
            auto* r = go.AddComponent<SkinnedMeshRenderer>();
            r->sharedMesh = mesh;
            r->SetSharedMaterial(std::make_shared<Material>());
        } else {
            go.AddComponent<MeshFilter>()->sharedMesh = mesh;
            go.AddComponent<MeshRenderer>()->SetSharedMaterial(std::make_shared<Material>());
        }
        set(*go.AddComponent<P>());
    });
    return Instantiate(Resources::Load(path));
}

TEST_F(PresentationTest, PaintersColourTheirSubmeshesAsTheTableSays) {
    // Three submeshes for two colours: the third has no colour of its own and shows what the
    // painter does with the rest.
    auto two = Spawn<MPB_2Col>("two", Strip(3, true), [](MPB_2Col& p) {
        p.name = "two";
        p.Color1 = kRed;
        p.Color2 = kGreen;
    });
    auto five = Spawn<MPB_5Col>("five", Strip(7, false), [](MPB_5Col& p) {
        p.name = "five";
        p.Color1 = kRed;
        p.Color2 = kGreen;
        p.Color3 = kBlue;
        p.Color4 = kGrey;
        p.Color5 = kWhite;
    });
    auto one = Spawn<MPB_1Col>("one", Strip(2, true), [](MPB_1Col& p) {
        p.name = "one";
        p.Color1 = kBlue;
    });
    const Mesh& m2 = *two->GetComponent<MeshFilter>()->sharedMesh;
    EXPECT_EQ(At(m2, 0), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(At(m2, 4), (Color32{0, 255, 0, 255}));
    EXPECT_EQ(At(m2, 8), (Color32{9, 9, 9, 9}));  // submesh 2 keeps its colour
    // The two-colour painter joins the submeshes into one, but the vertices keep their order, so
    // vertex 4 * s still finds the old submesh s.
    EXPECT_EQ(m2.subMeshCount(), 1);

    const Mesh& m5 = *five->GetComponent<MeshFilter>()->sharedMesh;
    // Submeshes 5 and 6 lie past the last colour and take Color5, unlike the two-colour case,
    // where the extra one is left alone. Grey is 0.5 * 255 = 127.5, which is stored as 128.
    const Color32 want5[7] = {{255, 0, 0, 255},     {0, 255, 0, 255},     {0, 0, 255, 255},
                              {128, 128, 128, 255}, {255, 255, 255, 255}, {255, 255, 255, 255},
                              {255, 255, 255, 255}};
    for (int s = 0; s < 7; ++s) EXPECT_EQ(At(m5, 4 * s), want5[s]) << "submesh " << s;

    // The one-colour painter keeps the whole copy, submeshes included.
    const Mesh& m1 = *one->GetComponent<MeshFilter>()->sharedMesh;
    EXPECT_EQ(m1.subMeshCount(), 2);
    EXPECT_EQ(At(m1, 0), (Color32{0, 0, 255, 255}));
    EXPECT_EQ(At(m1, 4), (Color32{9, 9, 9, 9}));

    // Entries in order with queues 2001, 2002, 2003 on the object's own material copy.
    ASSERT_EQ(root->Meshes.size(), 3u);
    // Entries stand in the order of spawning, two, five, one, and the queue number goes up by one
    // with each new entry.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(root->Meshes[i]->RenderPriority, 2001 + i);
        ASSERT_EQ(root->Meshes[i]->CMMats.size(), 1u);
        EXPECT_EQ(root->Meshes[i]->CMMats[0]->renderQueue, 2001 + i);
    }
    // The renderer holds the very materials of its entry, so it draws with the queue set there.
    EXPECT_EQ(two->GetComponent<MeshRenderer>()->sharedMaterials, root->Meshes[0]->CMMats);
    EXPECT_EQ(Log::CountCaptured("Instantiate New Mesh"), 3);
}

TEST_F(PresentationTest, SecondObjectOfANameSharesTheFirstsMeshAndMaterialAcrossScenes) {
    auto set = [](RiderColorsScript& p) {
        p.name = "Rider_Team1";
        p.Color1 = kRed;
        p.Color2 = kGreen;
        p.Color3 = kBlue;
    };
    auto mesh = Strip(4, false);
    // The skinning data is only there to be carried over: two bind poses, and one weight record
    // per vertex.
    mesh->bindposes = {Mat4(1.0f), Mat4(2.0f)};
    mesh->boneWeights.assign(mesh->vertices.size(), BoneWeight{1, 0, 0, 0, 1, 0, 0, 0});
    GameObject* a = Spawn<RiderColorsScript>("rider", mesh, set, true);
    ASSERT_EQ(Log::CountCaptured("Instantiate New Mesh"), 1);
    // The scene change may destroy the first rider, but the entry in root->Meshes must outlive it
    // for the second to share.
    SceneManager::LoadSceneImmediate("B");
    GameObject* b = Instantiate(Resources::Load("rider"));
    // The count is still 1: the second rider found the entry by its name and made no mesh.
    EXPECT_EQ(Log::CountCaptured("Instantiate New Mesh"), 1);
    ASSERT_EQ(root->Meshes.size(), 1u);
    auto* rb = b->GetComponent<SkinnedMeshRenderer>();
    EXPECT_EQ(rb->sharedMesh, root->Meshes[0]->mesh);
    EXPECT_EQ(rb->sharedMaterials, root->Meshes[0]->CMMats);
    // Either outcome for the first rider is accepted. IsDestroyed() is tested first, so the
    // components of a destroyed object are not looked up.
    EXPECT_TRUE(a->IsDestroyed() || a->GetComponent<SkinnedMeshRenderer>()->sharedMesh == rb->sharedMesh);
    // Skinning survives the paint; submesh 3 takes Color3.
    const Mesh& m = *rb->sharedMesh;
    EXPECT_EQ(m.bindposes.size(), 2u);
    EXPECT_EQ(m.boneWeights.size(), m.vertices.size());
    // Vertex 12 = 4 * 3 is the first one of submesh 3.
    EXPECT_EQ(At(m, 12), (Color32{0, 0, 255, 255}));
}

TEST_F(PresentationTest, BikePaintersOnASkinnedRendererLeaveItsMaterials) {
    // Both instances are built with this one material, so comparing pointers shows whether a
    // renderer kept it or was given another.
    auto keep = std::make_shared<Material>();
    Resources::RegisterTemplate("skinned5", [keep](GameObject& go) {
        auto* r = go.AddComponent<SkinnedMeshRenderer>();
        r->sharedMesh = Strip(2, false);
        r->SetSharedMaterial(keep);
        // Both instances carry the name s5, which is why only one entry is expected for the two.
        go.AddComponent<MPB_5Col>()->name = "s5";
    });
    GameObject* first = Instantiate(Resources::Load("skinned5"));
    GameObject* second = Instantiate(Resources::Load("skinned5"));
    ASSERT_EQ(root->Meshes.size(), 1u);
    for (GameObject* go : {first, second})
        EXPECT_EQ(go->GetComponent<SkinnedMeshRenderer>()->sharedMesh, root->Meshes[0]->mesh);
    // The second one shares the mesh but not the entry's material: it keeps its own.
    EXPECT_EQ(second->GetComponent<SkinnedMeshRenderer>()->sharedMaterials.at(0), keep);
    EXPECT_NE(root->Meshes[0]->CMMats.at(0), keep);
    // The painted mesh of a bike painter carries no skinning data.
    EXPECT_TRUE(root->Meshes[0]->mesh->boneWeights.empty());
}

// [SECTION] Mesh combining

GameObject* Part(GameObject* parent, const std::string& name, Vec3 pos, bool active = true) {
    GameObject* go = GameObject::Create(name);
    auto m = std::make_shared<Mesh>();
    // Three vertices per part make merged indices easy to work out: corner k of part n is vertex 3
    // * n + k, so vertex 4 is corner 1 of the second part.
    m->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m->SetTriangles({0, 2, 1});
    m->colors32.assign(3, Color32{10, 20, 30, 255});
    go->AddComponent<MeshFilter>()->sharedMesh = m;
    go->AddComponent<MeshRenderer>();
    // With false the local values are kept as they are, and the position set next counts in the
    // parent's space.
    go->transform()->SetParent(parent->transform(), false);
    go->transform()->localPosition = pos;
    go->SetActive(active);
    return go;
}

TEST_F(PresentationTest, MergeTakesActiveMeshChildrenOnlyAndShowsThemThroughOneNewChild) {
    GameObject* parent = GameObject::Create("Barrier");
    parent->transform()->localPosition = {100, 0, 0};
    // The name can be set after AddComponent here, since the merge happens only in the
    // Engine::Frame call further down.
    auto* bake = parent->AddComponent<BakeMeshesToOne>();
    bake->name = "barrier";
    GameObject* p1 = Part(parent, "a", {0, 0, 0});
    GameObject* p2 = Part(parent, "b", {2, 0, 0});
    GameObject* p3 = Part(parent, "c", {4, 0, 0});
    // Inactive from the start, so it must add no vertices. Its activeSelf() is false either way,
    // and the vertex count is what proves that it was left out.
    GameObject* off = Part(parent, "off", {6, 0, 0}, false);
    GameObject* holder = GameObject::Create("holder");  // a grandchild mesh is neither merged nor hidden
    holder->transform()->SetParent(parent->transform(), false);
    GameObject* grand = Part(holder, "grand", {8, 0, 0});
    Engine::Frame(0.02);

    for (GameObject* g : {p1, p2, p3}) EXPECT_FALSE(g->activeSelf());
    EXPECT_FALSE(off->activeSelf());
    EXPECT_TRUE(grand->activeSelf());
    ASSERT_EQ(root->Meshes.size(), 1u);
    const CustomMesh& e = *root->Meshes[0];
    EXPECT_EQ(e.RenderPriority, 2001);
    EXPECT_EQ(e.CMMats.at(0)->renderQueue, 2001);
    EXPECT_EQ(e.CMMats[0]->name, "Rider_MPB");
    EXPECT_NE(e.CMMats[0], Resources::LoadMaterial("Rider_MPB"));  // a copy per entry
    // Three active parts of three vertices each; the inactive part or the grandchild would have
    // raised this to 12.
    ASSERT_EQ(e.mesh->vertices.size(), 9u);
    EXPECT_EQ(e.mesh->subMeshCount(), 1);
    EXPECT_EQ(e.mesh->colors32[4], (Color32{10, 20, 30, 255}));

    // The merged child is added behind the existing ones. Here it follows a, b, c, off and holder,
    // at index 5.
    Transform* shown = parent->transform()->GetChild(parent->transform()->childCount() - 1);
    EXPECT_EQ(shown->gameObject()->name, "New Game Object");
    EXPECT_EQ(shown->GetComponent<MeshFilter>()->sharedMesh, e.mesh);
    EXPECT_EQ(shown->GetComponent<MeshRenderer>()->sharedMaterials, e.CMMats);
    // The second part's corner (1, 0, 0) lands where it was: x = 100 + 2 + 1 in the world.
    Vec3 w = shown->TransformPoint(e.mesh->vertices[4]);
    EXPECT_NEAR(w.x, 103.0f, 1e-4f);
}

// The merged mesh is kept in the parent's own space, so a later parent turned another way shows the
// shared mesh turned with it (the first one looks as its children did, the later one as its would).
TEST_F(PresentationTest, LaterParentsOfTheNameReuseTheMeshInTheirOwnOrientation) {
    // Builds equal parents that differ only in yaw and place, with the same name, so that the
    // second one finds the entry of the first.
    auto build = [&](float yaw, Vec3 at) {
        GameObject* parent = GameObject::Create("Post");
        parent->transform()->localPosition = at;
        parent->transform()->SetLocalEulerAngles({0, yaw, 0});
        parent->AddComponent<BakeMeshesToOne>()->name = "post";
        Part(parent, "a", {0, 0, 0});
        Part(parent, "b", {0, 0, 2});
        return parent;
    };
    GameObject* first = build(90.0f, {0, 0, 0});
    Engine::Frame(0.02);
    // The entry made under the first scene has to survive this load, or the second parent would
    // merge a mesh of its own.
    SceneManager::LoadSceneImmediate("B");
    GameObject* second = build(0.0f, {50, 0, 0});
    // Taken before the frame that merges. Child 1 is part b at z = 2, and with no yaw and the
    // parent at x = 50 its corner lies at (51, 0, 2).
    Vec3 expected = second->transform()->GetChild(1)->TransformPoint({1, 0, 0});
    Engine::Frame(0.02);
    (void)first;
    ASSERT_EQ(root->Meshes.size(), 1u);
    Transform* shown = second->transform()->GetChild(second->transform()->childCount() - 1);
    EXPECT_EQ(shown->GetComponent<MeshFilter>()->sharedMesh, root->Meshes[0]->mesh);
    EXPECT_FALSE(second->transform()->GetChild(0)->gameObject()->activeSelf());
    // Vertex 4 is corner 1 of part b, the same point as the one measured above. Had the first
    // parent's yaw of 90 been baked into the mesh, it would land elsewhere.
    Vec3 got = shown->TransformPoint(root->Meshes[0]->mesh->vertices[4]);
    EXPECT_NEAR(got.x, expected.x, 1e-4f);
    EXPECT_NEAR(got.z, expected.z, 1e-4f);
}

TEST_F(PresentationTest, FirstParentTurnedShowsItsMergedMeshAsItsChildrenWere) {
    GameObject* parent = GameObject::Create("Turned");
    parent->transform()->localPosition = {5, 0, 5};
    parent->transform()->SetLocalEulerAngles({0, 90, 0});
    parent->transform()->localScale = {2, 2, 2};
    parent->AddComponent<BakeMeshesToOne>()->name = "turned";
    GameObject* a = Part(parent, "a", {0, 0, 3});
    // The corner is (1, 0, 3) in the parent's space, (2, 0, 6) after scaling, (6, 0, -2) after the
    // yaw of 90, and (11, 0, 3) in the world.
    Vec3 expected = a->transform()->TransformPoint({1, 0, 0});
    Engine::Frame(0.02);
    // The only part is child 0, so the merged object is child 1.
    Transform* shown = parent->transform()->GetChild(1);
    EXPECT_NEAR(glm::length(shown->TransformPoint(root->Meshes[0]->mesh->vertices[1]) - expected), 0.0f,
                1e-4f);
}

TEST_F(PresentationTest, LodChildJoinsItsLevelOfTheNearestGroupOrStandsAloneWithoutOne) {
    GameObject* top = GameObject::Create("Tree");
    auto* group = top->AddComponent<LODGroup>();
    GameObject* r1 = GameObject::Create("r1");
    GameObject* r2 = GameObject::Create("r2");
    Renderer* a = r1->AddComponent<MeshRenderer>();
    Renderer* b = r2->AddComponent<MeshRenderer>();
    // Level 0 is empty and level 1 already has two renderers, so the test can see both which level
    // receives the new one and that the old ones stay.
    group->SetLODs({LOD{0.5f, {}}, LOD{0.1f, {a, b}}});
    // The group sits two steps above the baking parent, so the search has to pass an object that
    // has none.
    GameObject* mid = GameObject::Create("mid");
    mid->transform()->SetParent(top->transform(), false);
    GameObject* parent = GameObject::Create("Far");
    parent->transform()->SetParent(mid->transform(), false);
    auto* bake = parent->AddComponent<BakeMeshesToOne>();
    bake->name = "tree-far";
    bake->isLOD = true;
    bake->LOD_ID = 1;
    Part(parent, "leaf", {0, 0, 0});

    // No ancestor has a group here; the merge must still go through and only the insertion falls
    // away.
    GameObject* lonely = GameObject::Create("Lonely");
    auto* alone = lonely->AddComponent<BakeMeshesToOne>();
    alone->name = "lonely";
    alone->isLOD = true;
    alone->LOD_ID = 2;
    Part(lonely, "leaf", {0, 0, 0});
    Engine::Frame(0.02);

    EXPECT_EQ(BakeMeshesToOne::FindLODRoot(parent->transform()), top);
    // The search begins with the given object itself, so one that has the group is its own answer.
    EXPECT_EQ(BakeMeshesToOne::FindLODRoot(top->transform()), top);
    EXPECT_EQ(BakeMeshesToOne::FindLODRoot(lonely->transform()), nullptr);
    ASSERT_EQ(group->lods[1].renderers.size(), 3u);
    // The new renderer is appended after a and b, at index 2.
    Renderer* added = group->lods[1].renderers[2];
    EXPECT_EQ(added->gameObject()->name, "LOD1");
    EXPECT_TRUE(group->lods[0].renderers.empty());
    // The child is named from LOD_ID even without a group: child 0 is the leaf, child 1 the merged
    // LOD2.
    EXPECT_EQ(lonely->transform()->GetChild(1)->gameObject()->name, "LOD2");
}

TEST_F(PresentationTest, AlreadyBakedParentsOnlyReceiveTheSharedMaterial) {
    // Returns the child that holds the mesh, not the parent, since the child is what receives the
    // material.
    auto make = [&] {
        GameObject* parent = GameObject::Create("Baked");
        auto* bake = parent->AddComponent<BakeMeshesToOne>();
        bake->name = "prebaked";
        bake->alreadyBaked = true;
        return Part(parent, "merged", {0, 0, 0});
    };
    GameObject* c1 = make();
    GameObject* c2 = make();
    Engine::Frame(0.02);
    ASSERT_EQ(root->Meshes.size(), 1u);
    // Nothing is merged for a baked parent, so the entry holds materials only. Code that reads
    // Meshes must allow for a null mesh.
    EXPECT_EQ(root->Meshes[0]->mesh, nullptr);
    // The child is still the object that draws the mesh, so it must not be hidden as merged parts
    // are.
    EXPECT_TRUE(c1->activeSelf());
    EXPECT_EQ(c1->GetComponent<MeshRenderer>()->sharedMaterials, root->Meshes[0]->CMMats);
    EXPECT_EQ(c2->GetComponent<MeshRenderer>()->sharedMaterials, root->Meshes[0]->CMMats);
}

}  // namespace
