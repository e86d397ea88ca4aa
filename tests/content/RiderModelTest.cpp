// The rider-and-bike templates split in two by name: the rider's objects ("Body...", "DEF...") and the
// bike's, so a model with its rider hidden still shows a whole bike whose cranks turn.
#include <gtest/gtest.h>

#include <functional>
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

TEST_F(RiderModelTest, RiderObjectsAreNamedBodyOrDefAndTheBikeKeepsItsCranks) {
    auto clip = AnimationClips::Find(content::kPedalClip);
    ASSERT_NE(clip, nullptr);
    for (std::string_view path : content::kRiderTemplatePaths) {
        SCOPED_TRACE(std::string(path));
        GameObject* go = Instantiate(Resources::Load(std::string(path)));
        ASSERT_NE(go, nullptr);
        std::set<std::string> riderParts, bikeParts;
        for (Renderer* r : go->GetComponentsInChildren<Renderer>(true))
            (UnderRiderName(r->transform()) ? riderParts : bikeParts).insert(r->gameObject()->name);
        EXPECT_EQ(riderParts, (std::set<std::string>{"Body"}));
        EXPECT_EQ(bikeParts, (std::set<std::string>{"Frame", "Front", "Wheel_F", "Wheel_R", "Crankset"}));

        for (SkinnedMeshRenderer* smr : go->GetComponentsInChildren<SkinnedMeshRenderer>(true)) {
            const bool rider = UnderRiderName(smr->transform());
            ASSERT_TRUE(smr->sharedMesh);
            // Every vertex follows a bone of its own half: no bike part rides in the rider's mesh.
            for (const BoneWeight& w : smr->sharedMesh->boneWeights) {
                ASSERT_LT(w.boneIndex0, static_cast<int>(smr->bones.size()));
                const Transform* bone = smr->bones[w.boneIndex0].get();
                ASSERT_NE(bone, nullptr);
                EXPECT_EQ(IsRiderName(bone->gameObject()->name), rider) << bone->gameObject()->name;
            }
            if (!rider) {
                // The cranks turn with the pedalling clip that the rider's legs follow.
                ASSERT_EQ(smr->bones.size(), 1u);
                EXPECT_NE(clip->Find(smr->bones[0]->gameObject()->name), nullptr);
            }
        }
        // One animator drives both halves, and the peloton finds it.
        EXPECT_EQ(go->GetComponentsInChildren<Animator>(true).size(), 1u);
    }
}

}  // namespace
