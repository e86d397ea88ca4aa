// Engine behaviours the game relies on: lifecycle order, deferred destroy, scene loads,
// background loads, the fixed-tick accumulator and handles to destroyed objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Object.h"
#include "platform/core/Render.h"
#include "platform/services/Audio.h"
#include "platform/ui/UI.h"

using namespace eng;

namespace {

std::vector<std::string> g_events;

struct Probe : Component {
    std::string tag;
    void Awake() override { g_events.push_back(tag + ":Awake"); }
    void Start() override { g_events.push_back(tag + ":Start"); }
    void FixedUpdate() override { g_events.push_back(tag + ":Fixed"); }
    void Update() override { g_events.push_back(tag + ":Update"); }
    void OnDestroy() override { g_events.push_back(tag + ":Destroy"); }
};

// Adds a probe from its first Update: the newcomer must wait for the next frame to start.
struct Spawner : Component {
    bool done = false;
    void Update() override {
        if (done) return;
        done = true;
        auto* p = gameObject()->AddComponent<Probe>();
        p->tag = "late";
    }
};

struct Counter : Component {
    int fixed = 0;
    void FixedUpdate() override { ++fixed; }
};

// Runs each callback a given number of times, then stops that one only.
struct Quitter : Component {
    int updates = 0, fixed = 0, late = 0;
    int keepUpdates = 0, keepFixed = 0, keepLate = 0;
    void Update() override {
        if (++updates >= keepUpdates) StopUpdates();
    }
    void FixedUpdate() override {
        if (++fixed >= keepFixed) StopFixedUpdates();
    }
    void LateUpdate() override {
        if (++late >= keepLate) StopLateUpdates();
    }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        g_events.clear();
    }
    void TearDown() override { Engine::Reset(); }
    static int Count(const std::string& e) {
        int n = 0;
        for (auto& s : g_events) n += (s == e);
        return n;
    }
    static int IndexOf(const std::string& e) {
        for (size_t i = 0; i < g_events.size(); ++i)
            if (g_events[i] == e) return static_cast<int>(i);
        return -1;
    }
};

TEST_F(EngineTest, AwakeAtAddStartNextFrameBeforeFirstTickAndUpdate) {
    Time::SetFixedDeltaTime(0.05);
    GameObject* go = GameObject::Create("a");
    auto* p = go->AddComponent<Probe>();
    p->tag = "p";
    // Awake ran inside AddComponent, and a lookup made then already finds the component.
    EXPECT_EQ(g_events, std::vector<std::string>{":Awake"});  // tag set after AddComponent returned
    EXPECT_EQ(FindObjectOfType<Probe>(), p);
    g_events.clear();
    Engine::Frame(0.05);
    ASSERT_GE(g_events.size(), 3u);
    EXPECT_EQ(g_events[0], "p:Start");
    EXPECT_EQ(g_events[1], "p:Fixed");
    EXPECT_EQ(g_events[2], "p:Update");

    auto* s = go->AddComponent<Spawner>();
    (void)s;
    g_events.clear();
    Engine::Frame(0.01);  // spawner starts and spawns "late"
    EXPECT_EQ(Count(":Awake"), 1);  // woke at once, before its tag was set
    EXPECT_EQ(Count("late:Start"), 0);
    EXPECT_EQ(Count("late:Update"), 0);
    g_events.clear();
    Engine::Frame(0.01);
    EXPECT_EQ(IndexOf("late:Start"), 0);
    EXPECT_EQ(Count("late:Update"), 1);
}

TEST_F(EngineTest, InactiveComponentsNeitherStartNorUpdateUntilActive) {
    GameObject* go = GameObject::Create("a");
    go->SetActive(false);
    go->AddComponent<Probe>()->tag = "p";
    Engine::Frame(0.1);
    EXPECT_EQ(Count("p:Start"), 0);
    EXPECT_EQ(Count("p:Update"), 0);
    go->SetActive(true);
    Engine::Frame(0.01);
    EXPECT_EQ(Count("p:Start"), 1);
    EXPECT_EQ(Count("p:Update"), 1);
}

TEST_F(EngineTest, DestroyIsDeferredToTheEndOfTheFrameAndTakesChildren) {
    GameObject* parent = GameObject::Create("parent");
    GameObject* child = GameObject::Create("child");
    child->transform()->SetParent(parent->transform());
    auto* pc = child->AddComponent<Probe>();
    pc->tag = "child";
    Ref<GameObject> rp(parent), rc(child);
    Ref<Probe> rprobe(pc);

    Destroy(parent);
    // Still there for the rest of the frame.
    EXPECT_TRUE(rp);
    EXPECT_TRUE(rc);
    EXPECT_TRUE(rp->IsDestroyPending());
    Engine::Frame(0.01);
    EXPECT_FALSE(rp);
    EXPECT_FALSE(rc);
    EXPECT_FALSE(rprobe);
    EXPECT_EQ(rprobe.get(), nullptr);
    EXPECT_EQ(Count("child:Destroy"), 1);
    EXPECT_EQ(Engine::ObjectCount(), 0);
}

TEST_F(EngineTest, DestroyingAComponentLeavesTheObject) {
    GameObject* go = GameObject::Create("a");
    auto* p = go->AddComponent<Probe>();
    p->tag = "p";
    Ref<Probe> r(p);
    Destroy(p);
    Engine::Frame(0.01);
    EXPECT_FALSE(r);
    EXPECT_EQ(go->GetComponent<Probe>(), nullptr);
    EXPECT_EQ(Count("p:Destroy"), 1);
    EXPECT_EQ(FindGameObject("a"), go);
}

TEST_F(EngineTest, SceneLoadReplacesTheSceneAtTheEndOfTheFrameKeepingMarkedObjects) {
    SceneManager::RegisterScene("One", [] { GameObject::Create("one")->AddComponent<Probe>()->tag = "one"; });
    SceneManager::RegisterScene("Two", [] { GameObject::Create("two")->AddComponent<Probe>()->tag = "two"; });
    SceneManager::LoadSceneImmediate("One");
    GameObject* keeper = GameObject::Create("keeper");
    GameObject* keeperChild = GameObject::Create("keeperChild");
    keeperChild->transform()->SetParent(keeper->transform());
    DontDestroyOnLoad(keeper);
    Ref<GameObject> one(FindGameObject("one"));
    ASSERT_TRUE(one);

    SceneManager::LoadScene("Two");
    // The caller's code after the call still runs in the old scene.
    EXPECT_TRUE(one);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "One");
    Engine::Frame(0.01);
    EXPECT_FALSE(one);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "Two");
    EXPECT_NE(FindGameObject("two"), nullptr);
    EXPECT_EQ(FindGameObject("keeper"), keeper);
    EXPECT_EQ(FindGameObject("keeperChild"), keeperChild);
    // Scene content woke when the scene was built and starts in the next frame.
    EXPECT_EQ(Count("two:Awake"), 1);
    EXPECT_EQ(Count("two:Start"), 0);
    Engine::Frame(0.01);
    EXPECT_EQ(Count("two:Start"), 1);
}

TEST_F(EngineTest, BackgroundLoadBuildsAStepAFrameHiddenAndHoldsAtNinetyPercentUntilActivation) {
    SceneManager::RegisterScene("Menu", [] { GameObject::Create("menu"); });
    SceneManager::LoadSceneImmediate("Menu");
    GameObject* first = nullptr;
    SceneManager::RegisterSceneInSteps("Race", [&first](SceneSteps& steps) {
        steps.Add([&first] {
            first = GameObject::Create("road");
            first->AddComponent<Probe>()->tag = "road";
        }, 2.0f);
        // A later step reaches what an earlier one made through the pointer it kept.
        steps.Add([&first] { GameObject::Create("hud")->transform()->SetParent(first->transform(), false); });
        steps.Add([] {
            GameObject* off = GameObject::Create("off");
            off->SetActive(false);
        });
    });
    auto op = SceneManager::LoadSceneAsync("Race");
    op->allowSceneActivation = false;
    const float expected[] = {0.45f, 0.675f, 0.9f, 0.9f, 0.9f};
    for (float e : expected) {
        Engine::Frame(1.0 / 60);
        EXPECT_NEAR(op->progress, e, 1e-5f);
        EXPECT_FALSE(op->isDone);
        // Built but kept out of the running scene: not found, not awake, the old scene still there.
        EXPECT_EQ(FindGameObject("road"), nullptr);
        EXPECT_EQ(Count("road:Awake"), 0);
        EXPECT_NE(FindGameObject("menu"), nullptr);
    }
    EXPECT_EQ(op->stepFrames, 3);
    op->allowSceneActivation = true;
    Engine::Frame(1.0 / 60);
    EXPECT_TRUE(op->isDone);
    EXPECT_FLOAT_EQ(op->progress, 1.0f);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "Race");
    EXPECT_EQ(FindGameObject("menu"), nullptr);
    EXPECT_EQ(FindGameObject("road"), first);
    EXPECT_NE(FindGameObject("hud"), nullptr);
    EXPECT_EQ(FindGameObject("off"), nullptr);  // the builder's own inactive object stays so
    EXPECT_EQ(Count("road:Awake"), 1);
    Engine::Frame(1.0 / 60);
    EXPECT_EQ(Count("road:Start"), 1);
}

TEST_F(EngineTest, TheLastSceneChangeAskedForWinsAndNothingIsBuiltTwiceOrLeftHalfBuilt) {
    int temp = 0, race = 0;
    SceneManager::RegisterScene("Temp", [&temp] {
        ++temp;
        GameObject::Create("temp");
    });
    SceneManager::RegisterSceneInSteps("Race", [&race](SceneSteps& steps) {
        for (int i = 0; i < 3; ++i) steps.Add([&race] {
            ++race;
            GameObject::Create("race")->AddComponent<Probe>()->tag = "race";
        });
    });
    // Asked twice in one frame: built once.
    SceneManager::LoadScene("Temp");
    SceneManager::LoadScene("Temp");
    Engine::Frame(1.0 / 60);
    EXPECT_EQ(temp, 1);
    // A background load replaced half-way by a plain change leaves nothing of itself.
    auto op = SceneManager::LoadSceneAsync("Race");
    Engine::Frame(1.0 / 60);
    EXPECT_EQ(race, 1);
    SceneManager::LoadScene("Temp");
    EXPECT_TRUE(op->isDone);
    for (int i = 0; i < 5; ++i) Engine::Frame(1.0 / 60);
    EXPECT_EQ(race, 1);
    EXPECT_EQ(temp, 2);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "Temp");
    EXPECT_EQ(FindGameObject("race"), nullptr);
    EXPECT_EQ(FindComponentsMatching([](Component* c) { return c->gameObject()->name == "race"; }, true).size(),
              0u);
    EXPECT_EQ(Count("race:Awake") + Count("race:Destroy"), 0);
    // A background load asked after a plain change in the same frame replaces it.
    SceneManager::LoadScene("Temp");
    auto op2 = SceneManager::LoadSceneAsync("Race");
    for (int i = 0; i < 6 && !op2->isDone; ++i) Engine::Frame(1.0 / 60);
    EXPECT_EQ(temp, 2);
    EXPECT_EQ(race, 4);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "Race");
}

TEST_F(EngineTest, FixedTicksFollowAccumulatedTimeWithoutDrift) {
    Time::SetFixedDeltaTime(0.05);
    auto* c = GameObject::Create("c")->AddComponent<Counter>();
    Engine::Frame(1.0 / 60);  // Start happens; accumulator 1/60
    Engine::Frame(1.0 / 60);
    EXPECT_EQ(c->fixed, 0);
    Engine::Frame(1.0 / 60);
    EXPECT_EQ(c->fixed, 1);  // three frames of 1/60 s: exactly one tick
    for (int i = 0; i < 60 * 60 * 10 - 3; ++i) Engine::Frame(1.0 / 60);
    EXPECT_EQ(c->fixed, 20 * 60 * 10);  // ten minutes
    EXPECT_EQ(Time::frameCount(), 60 * 60 * 10);
    Engine::Frame(0.2);
    EXPECT_EQ(c->fixed, 20 * 60 * 10 + 4);  // a long frame runs several ticks
}

TEST_F(EngineTest, ACallbackThatStopsIsNotCalledAgainWhileTheOthersGoOn) {
    Time::SetFixedDeltaTime(1.0 / 60);
    GameObject* go = GameObject::Create("q");
    auto* q = go->AddComponent<Quitter>();
    q->keepUpdates = 2;
    q->keepFixed = 3;
    q->keepLate = 1;
    auto* after = go->AddComponent<Counter>();  // listed behind the quitter: still reached
    for (int i = 0; i < 10; ++i) Engine::Frame(1.0 / 60);
    EXPECT_EQ(q->updates, 2);
    EXPECT_EQ(q->fixed, 3);
    EXPECT_EQ(q->late, 1);
    EXPECT_EQ(after->fixed, 10);
    // Switched off and on again, it stays out of the callbacks it stopped.
    go->SetActive(false);
    Engine::Frame(1.0 / 60);
    go->SetActive(true);
    Engine::Frame(1.0 / 60);
    EXPECT_EQ(q->updates, 2);
    EXPECT_EQ(after->fixed, 11);
}

TEST_F(EngineTest, CoroutinesResumeOncePerFrameUntilDone) {
    auto* c = GameObject::Create("c")->AddComponent<Counter>();
    int steps = 0;
    c->StartCoroutine([&steps] { return ++steps < 3; });
    for (int i = 0; i < 5; ++i) Engine::Frame(0.01);
    EXPECT_EQ(steps, 3);
}

TEST_F(EngineTest, DeterministicModeTiesRealTimeToFrames) {
    Engine::SetDeterministic(true);
    for (int i = 0; i < 240; ++i) Engine::Frame(1.0 / 60);
    EXPECT_NEAR(Time::realtimeSinceStartup(), 4.0f, 1e-4f);
}

TEST_F(EngineTest, TemplatesInstantiateWithWakeAfterTheWholeTreeIsBuilt) {
    Resources::RegisterTemplate("Things/Box", [](GameObject& root) {
        auto* p = root.AddComponent<Probe>();
        p->tag = "box";
        GameObject* child = GameObject::Create("DEF.Head_1");
        child->transform()->SetParent(root.transform(), false);
    });
    const Template* t = Resources::Load("Things/Box");
    ASSERT_NE(t, nullptr);
    GameObject* a = Instantiate(t);
    EXPECT_EQ(a->name, "Box(Clone)");
    EXPECT_EQ(Count("box:Awake"), 1);  // tag was set before Awake ran
    EXPECT_NE(a->transform()->Find("DEF.Head_1"), nullptr);
    EXPECT_EQ(Resources::Load("Missing/Thing"), nullptr);
}

TEST_F(EngineTest, KindListsFollowComponentsAsTheyComeAndGo) {
    auto kinds = [](ComponentKind k) {
        std::vector<Component*> out;
        for (const auto& c : ComponentsOfKind(k))
            if (!c->IsDestroyed()) out.push_back(c.get());
        return out;
    };
    GameObject* a = GameObject::Create("a");
    GameObject* b = GameObject::Create("b");
    auto* rb = b->AddComponent<MeshRenderer>();
    auto* ra = a->AddComponent<MeshRenderer>();
    auto* cam = a->AddComponent<Camera>();
    a->AddComponent<Probe>();  // of no kind
    EXPECT_EQ(kinds(ComponentKind::MeshRenderer), (std::vector<Component*>{rb, ra}));  // as added
    EXPECT_EQ(kinds(ComponentKind::Camera), std::vector<Component*>{cam});
    EXPECT_TRUE(kinds(ComponentKind::Light).empty());
    // Inactive ones stay listed; destroyed ones leave at the end of the frame.
    b->SetActive(false);
    EXPECT_EQ(kinds(ComponentKind::MeshRenderer).size(), 2u);
    Destroy(b);
    Destroy(cam);
    Engine::Frame(0.01);
    EXPECT_EQ(ComponentsOfKind(ComponentKind::MeshRenderer).size(), 1u);
    EXPECT_TRUE(ComponentsOfKind(ComponentKind::Camera).empty());
    Engine::Reset();
    EXPECT_TRUE(ComponentsOfKind(ComponentKind::MeshRenderer).empty());

    // Each kind lists its own components and no other's, every widget as a selectable.
    GameObject* all = GameObject::Create("all");
    const std::vector<std::pair<ComponentKind, std::vector<Component*>>> expected = {
        {ComponentKind::Camera, {all->AddComponent<Camera>()}},
        {ComponentKind::MeshRenderer, {all->AddComponent<MeshRenderer>()}},
        {ComponentKind::SkinnedMeshRenderer, {all->AddComponent<SkinnedMeshRenderer>()}},
        {ComponentKind::LODGroup, {all->AddComponent<LODGroup>()}},
        {ComponentKind::Light, {all->AddComponent<Light>()}},
        {ComponentKind::Animator, {all->AddComponent<Animator>()}},
        {ComponentKind::AudioSource, {all->AddComponent<AudioSource>()}},
        {ComponentKind::Canvas, {all->AddComponent<Canvas>()}},
        {ComponentKind::Selectable, {all->AddComponent<Button>(), all->AddComponent<Slider>()}},
    };
    ASSERT_EQ(expected.size(), static_cast<size_t>(ComponentKind::Count));
    for (const auto& [kind, components] : expected)
        EXPECT_EQ(kinds(kind), components) << "kind " << static_cast<int>(kind);
}

}  // namespace
