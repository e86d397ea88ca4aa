// The rider-and-bike templates: one skinned mesh per level of detail, shared by every team and painted
// by each model's swatches, whose pieces follow the model's objects, split by name between the rider's
// ("Body...", "DEF...") and the bike's, so a model with its rider's objects off still shows a whole
// bike whose cranks turn.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "content/RaceTemplates.h"
#include "content/RiderModel.h"
#include "platform/core/Animation.h"
#include "platform/core/Engine.h"
#include "platform/core/Render.h"
#include "support/HeadlessGame.h"

using namespace eng;

namespace {

bool IsRiderName(const std::string& n) {
    return n.size() >= 4 && (n.compare(0, 4, "Body") == 0 || n.compare(0, 4, "DEF.") == 0);
}

// Rider when the object or an ancestor below the model's root carries a rider name, as hiding
// those objects hides everything under them.
bool UnderRiderName(const Transform* t) {
    for (; t && t->parent(); t = t->parent())
        if (IsRiderName(t->gameObject()->name)) return true;
    return false;
}

class RiderModelTest : public HeadlessGameTest {};

TEST_F(RiderModelTest, EveryTeamDrawsTheSameMeshesInItsOwnSwatchesAndThePiecesFollowTheirHalf) {
    auto clip = AnimationClips::Find(content::kPedalClip);
    ASSERT_NE(clip, nullptr);
    std::vector<const Mesh*> firstTeamMeshes;
    for (int team = 1; team <= content::kTeamCount; ++team) {
        SCOPED_TRACE("team " + std::to_string(team));
        GameObject* go = Instantiate(Resources::Load(std::string(content::kRiderTemplatePaths[team - 1])));
        ASSERT_NE(go, nullptr);
        auto* group = go->GetComponent<LODGroup>();
        ASSERT_NE(group, nullptr);
        ASSERT_GE(group->lodCount(), 2);
        // Every renderer of the model is one level's, and the levels thin out.
        EXPECT_EQ(go->GetComponentsInChildren<Renderer>(true).size(), static_cast<size_t>(group->lodCount()));
        size_t lastTriangles = SIZE_MAX;
        for (int level = 0; level < group->lodCount(); ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            ASSERT_EQ(group->lods[level].renderers.size(), 1u);
            auto* smr = dynamic_cast<SkinnedMeshRenderer*>(group->lods[level].renderers[0]);
            ASSERT_NE(smr, nullptr);
            ASSERT_TRUE(smr->sharedMesh && smr->swatches);
            const Mesh& mesh = *smr->sharedMesh;
            EXPECT_LT(mesh.triangles().size(), lastTriangles);
            lastTriangles = mesh.triangles().size();
            if (team == 1) {
                firstTeamMeshes.push_back(&mesh);
            } else {
                EXPECT_EQ(&mesh, firstTeamMeshes[level]) << "a team of its own mesh breaks the peloton batch";
            }
            // The jersey is the first swatch, and the team's.
            const Color jersey = content::TeamLivery(team).jersey;
            ASSERT_FALSE(smr->swatches->colors.empty());
            EXPECT_EQ(smr->swatches->colors[0], jersey);

            ASSERT_EQ(mesh.boneWeights.size(), mesh.vertices.size());
            ASSERT_EQ(mesh.colors32.size(), mesh.vertices.size());
            ASSERT_EQ(mesh.bindposes.size(), smr->bones.size());
            std::set<std::string> riderBones, bikeBones;
            for (size_t v = 0; v < mesh.vertices.size(); ++v) {
                // A painted vertex names a swatch the set has.
                if (mesh.colors32[v].a == 0) {
                    ASSERT_LT(mesh.colors32[v].r, smr->swatches->colors.size()) << "vertex " << v;
                }
                const BoneWeight& w = mesh.boneWeights[v];
                ASSERT_GE(w.boneIndex0, 0);
                ASSERT_LT(w.boneIndex0, static_cast<int>(smr->bones.size()));
                Transform* bone = smr->bones[w.boneIndex0].get();
                ASSERT_NE(bone, nullptr);
                ASSERT_EQ(bone->root(), go->transform());
                (UnderRiderName(bone) ? riderBones : bikeBones).insert(bone->gameObject()->name);
            }
            // The renderers' own objects stay on when the rider's are switched off.
            EXPECT_FALSE(UnderRiderName(smr->transform()));
            EXPECT_FALSE(riderBones.empty());
            if (level == 0) {
                EXPECT_EQ(bikeBones, (std::set<std::string>{"Frame", "Front", "Wheel_F", "Wheel_R", "Crankset"}));
            }
            // The cranks turn with the pedalling clip that the rider's legs follow.
            if (bikeBones.count("Crankset")) {
                EXPECT_NE(clip->Find("Crankset"), nullptr);
            }
        }
        // One animator drives both halves, and the peloton finds it.
        EXPECT_EQ(go->GetComponentsInChildren<Animator>(true).size(), 1u);
    }
}

}  // namespace
