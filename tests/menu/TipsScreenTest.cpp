// The tips screen as the menu scene builds it: every label wired, the five pictures read from the
// assets, and each leader of the race picture ending on the picture (a HUD element renamed or moved
// off the table would leave a label pointing nowhere).
#include <gtest/gtest.h>

#include "content/menu/TipsPictures.h"
#include "menu/MenuTips.h"
#include "platform/core/Engine.h"
#include "platform/ui/Pictures.h"
#include "support/HeadlessGame.h"

namespace {

class TipsScreen : public HeadlessGameTest {};

// The rectangle of a row anchored at the screen's top middle, in the same units as the leaders.
struct Box {
    eng::Vec2 min, max;
    bool Holds(eng::Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};
Box BoxOf(const eng::RectTransform& rt) {
    const eng::Vec2 c = rt.anchoredPosition(), h = rt.sizeDelta() * 0.5f;
    return {c - h, c + h};
}

TEST_F(TipsScreen, LabelsPicturesAndLeadersAreInPlace) {
    eng::SceneManager::LoadSceneImmediate("MenuScene");
    auto tips = eng::FindObjectsOfType<MenuTips>(true);
    ASSERT_EQ(tips.size(), 1u);
    MenuTips& m = *tips[0];
    const eng::Ref<eng::Text>* labels[] = {
        &m.T_GloView, &m.T_curSpeed, &m.T_curPos,  &m.T_timer,   &m.T_handle,   &m.T_roadIncli, &m.T_windExp,
        &m.T_WindDir, &m.T_Energy,   &m.T_Effort,  &m.T_Profile, &m.T_PosProfile, &m.T_Eff_ener, &m.T_redC,
        &m.T_NoRedC,  &m.T_effAdv,   &m.T_Wind,    &m.T_redA,    &m.T_redArrow, &m.T_windDirW,  &m.T_WindAdv};
    for (const auto* l : labels) EXPECT_TRUE(static_cast<bool>(*l));

    using namespace content::menu;
    for (std::string_view name : {kTipsRacePicture, kTipsEnergyPicture, kTipsEffortRedPicture,
                                  kTipsEffortNormalPicture, kTipsWindPicture})
        EXPECT_NE(eng::Pictures::Find(name), nullptr) << name << " was not read from the assets";

    // One leader and one dot per part named on the race picture, each dot on the picture.
    auto dotsIn = [&](const char* group, const char* picture, size_t expected) {
        eng::GameObject* leaders = nullptr;
        for (auto* go : eng::FindObjectsOfType<eng::RectTransform>(true))
            if (go->gameObject()->name == group) leaders = go->gameObject();
        ASSERT_NE(leaders, nullptr) << group;
        eng::RectTransform* pic = nullptr;
        for (auto* rt : eng::FindObjectsOfType<eng::RectTransform>(true))
            if (rt->gameObject()->name == picture) pic = rt;
        ASSERT_NE(pic, nullptr) << picture;
        const Box onPicture = BoxOf(*pic);
        size_t dots = 0;
        for (eng::Transform* t : leaders->transform()->children()) {
            if (t->gameObject()->name != "LeaderDot") continue;
            ++dots;
            const eng::Vec2 at = t->gameObject()->GetComponent<eng::RectTransform>()->anchoredPosition();
            EXPECT_TRUE(onPicture.Holds(at)) << group << " dot at " << at.x << ", " << at.y;
        }
        EXPECT_EQ(dots, expected) << group;
    };
    dotsIn("TipsLeaders", "I_TipsRace", 11);
    dotsIn("TipsWindLeaders", "I_TipsWind", 2);
}

}  // namespace
