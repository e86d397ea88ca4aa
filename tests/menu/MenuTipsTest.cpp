// Tests of the tips panel: one page shown, the arrows' page cycle, the page kept on reopening.
#include <gtest/gtest.h>

#include <string>

#include "menu/MenuTips.h"
#include "platform/core/Engine.h"
#include "platform/io/Application.h"
#include "progression/GameFixture.h"
#include "text/TextLanguage.h"

namespace {

// Drives the tips panel without the rest of the menu, by calling its handlers directly and then
// looking at which page objects are active, at `curTip` and at the label texts. The first fixture
// builds a bare scene holding the panel and three child pages, and its tests open the panel with
// `updateVal` before turning pages. The second fixture starts on the game fixture with the system
// language forced to French, because its test checks translated captions.
class MenuTipsTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::Engine::Reset();
        eng::SceneManager::RegisterScene("MenuScene", [] {});
        eng::SceneManager::LoadSceneImmediate("MenuScene");
        eng::GameObject* panel = eng::GameObject::Create("S_Tips");
        tips_ = panel->AddComponent<MenuTips>();
        eng::GameObject* pages[3];
        for (int i = 0; i < 3; ++i) {
            pages[i] = eng::GameObject::Create(std::string("Tips") + char('A' + i));
            pages[i]->transform()->SetParent(panel->transform());
        }
        tips_->TipsA = pages[0];
        tips_->TipsB = pages[1];
        tips_->TipsC = pages[2];
    }
    void TearDown() override { eng::Engine::Reset(); }

    // "A", "B" or "C" for the one active page; anything else shows the fault.
    std::string Shown() const {
        // Letters are appended for each active page, so two pages left on give "AB" and none gives
        // an empty string; both fail against a single expected letter.
        std::string s;
        if (tips_->TipsA->activeSelf()) s += 'A';
        if (tips_->TipsB->activeSelf()) s += 'B';
        if (tips_->TipsC->activeSelf()) s += 'C';
        return s;
    }

    MenuTips* tips_ = nullptr;
};

TEST_F(MenuTipsTest, ArrowsCycleThroughThePagesBothWays) {
    tips_->updateVal();
    EXPECT_EQ(Shown(), "A");
    // From page A, three steps forward show B, C and A again, with `curTip` going 1, 2, 0; the
    // last step covers the wrap.
    const char* forward = "BCA";
    for (int i = 0; i < 3; ++i) {
        tips_->NextTip();
        EXPECT_EQ(Shown(), std::string(1, forward[i])) << "next #" << i;
        EXPECT_EQ(tips_->curTip, (i + 1) % 3);
    }
    // The forward loop ended on A, so the first step back must wrap from index 0 to C.
    const char* backward = "CBA";
    for (int i = 0; i < 3; ++i) {
        tips_->PrevTip();
        EXPECT_EQ(Shown(), std::string(1, backward[i])) << "prev #" << i;
    }
}

TEST_F(MenuTipsTest, ReopeningKeepsThePageLeft) {
    tips_->updateVal();
    tips_->NextTip();
    tips_->gameObject()->SetActive(false);
    tips_->gameObject()->SetActive(true);
    // Opening again must leave index 1 alone; a refresh that started over would show A.
    tips_->updateVal();
    EXPECT_EQ(tips_->curTip, 1);
    EXPECT_EQ(Shown(), "B");
}

class MenuTipsLabelsTest : public GameFixture {
protected:
    void SetUp() override {
        // Set before the base setup, so that whatever reads the system language from there on gets
        // French.
        eng::Application::OverrideSystemLanguage(eng::SystemLanguage::French);
        GameFixture::SetUp();
    }
    void TearDown() override {
        GameFixture::TearDown();
        // The override outlives the fixture object, so it is cleared here to keep French out of
        // later tests.
        eng::Application::ClearLanguageOverride();
    }
};

TEST_F(MenuTipsLabelsTest, LabelsReadInThePhonesLanguageWithThePagesHeadingsMarked) {
    Root();
    auto* tips = eng::GameObject::Create("MenuTips")->AddComponent<MenuTips>();
    struct Case {
        // A pointer to member lets one table both attach the labels and check them.
        eng::Ref<eng::Text> MenuTips::*label;
        std::string text;
    };
    const Case cases[] = {
        {&MenuTips::T_GloView, ".VUE GLOBALE:"},
        {&MenuTips::T_curSpeed, "Vitesse actuelle"},
        {&MenuTips::T_WindDir,
         "Direction du vent:\nJoueur au centre du cercle\nLe Vent vient de la zone rouge (de l'exterieur vers "
         "l'interieur)"},
        {&MenuTips::T_PosProfile, "Position dans la course"},
        {&MenuTips::T_Eff_ener, ".EFFORTS ET ENERGIE:"},
        {&MenuTips::T_effAdv, "QUAND VOTRE ENERGIE EST FAIBLE,\nREDUISEZ L'EFFORT (curseur en bas)\nPOUR RECUPERER PLUS VITE"},
        {&MenuTips::T_Wind, ".STRATEGIE ET VENT:"},
        {&MenuTips::T_WindAdv, "ESSAYEZ DE RESTER PROTEGE DU VENT (exp vent: 0%)\nPOUR REDUIRE VOS EFFORTS"},
    };
    // The labels must be attached before `updateVal`, which fills them.
    for (const Case& c : cases) tips->*c.label = eng::GameObject::Create("label")->AddComponent<eng::Text>();
    tips->updateVal();
    for (const Case& c : cases) EXPECT_EQ((tips->*c.label)->text, c.text);
}

}  // namespace
