// Tests of the championship panel's display: the creation view's start values, the stage counter and
// final place, the leader and gap forms, the rows 78 apart, the last page, the time text, and a file
// with times that cannot be shown.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "menu/MenuChampionshipPanel.h"
#include "platform/io/Application.h"
#include "progression/GameFixture.h"
#include "progression/Standings.h"

namespace {

// Builds the panel on first use rather than in SetUp, so a test can first write a saved
// championship with Prepare() and then open the panel on it.
class MenuChampionshipPanelTest : public GameFixture {
protected:
    void SetUp() override {
        eng::Application::OverrideSystemLanguage(eng::SystemLanguage::English);
        GameFixture::SetUp();
        // Differs from the "Old name" that Prepare() stores for participant 0, so a test can tell
        // which of the two is shown.
        Player().uName = "Ann";
    }
    void TearDown() override {
        GameFixture::TearDown();
        eng::Application::ClearLanguageOverride();
    }

    // The panel with its views, buttons, labels and the three cell templates, as the scene has them.
    MenuChampionshipPanel& Panel() {
        // Later calls return the panel already built, so a test never ends up with two.
        if (panel_) return *panel_;
        Root();
        auto* go = eng::GameObject::Create("MenuChampionship");
        panel_ = go->AddComponent<MenuChampionshipPanel>();
        // Every child gets a RectTransform, since the row layout is placed and checked through
        // anchoredPosition().
        auto child = [](eng::GameObject* parent, const std::string& name) {
            auto* c = eng::GameObject::Create(name);
            c->transform()->SetParent(parent->transform());
            c->AddComponent<eng::RectTransform>();
            return c;
        };
        auto label = [&](eng::GameObject* parent, const std::string& name) {
            return child(parent, name)->AddComponent<eng::Text>();
        };
        MenuChampionshipPanel& m = *panel_;
        m.T_Title = label(go, "T_Title");
        m.T_New = label(go, "T_New");
        m.V1 = child(go, "V1");
        m.T_stages = label(m.V1, "T_stages");
        m.T_stagesVal = label(m.V1, "T_stagesVal");
        m.B_Create = child(m.V1, "B_Create")->AddComponent<eng::Button>();
        label(m.B_Create->gameObject(), "Text");
        m.DD = child(m.V1, "DD")->AddComponent<eng::Dropdown>();
        m.V2 = child(go, "V2");
        m.scrollbar = child(m.V2, "scrollbar")->AddComponent<eng::Scrollbar>();
        m.tableSpace = child(m.V2, "tableSpace");
        m.B_Resign = child(m.V2, "B_Resign");
        m.B_Next = child(m.V2, "B_Next");
        m.B_Back = child(m.V2, "B_Back");
        m.T_Resign = label(m.B_Resign, "Text");
        m.T_NextRace = label(m.B_Next, "Text");
        m.T_Back = label(m.B_Back, "Text");
        m.T_HeadPos = label(m.V2, "T_HeadPos");
        m.T_HeadName = label(m.V2, "T_HeadName");
        m.T_HeadTime = label(m.V2, "T_HeadTime");
        const float xs[] = {-400, 0, 400};
        eng::GameObject* tpl[3];
        for (int k = 0; k < 3; ++k) {
            // Takes one letter of "PNT" at a time, giving PL1, NL1 and TL1 for k = 0, 1 and 2, at
            // x = -400, 0 and 400.
            tpl[k] = child(m.tableSpace, std::string("PNT").substr(k, 1) + "L1");
            // The y of -40 is the position of the first row, from which the row test counts down
            // in steps of 78.
            tpl[k]->GetComponent<eng::RectTransform>()->Set({0.5f, 1}, {0.5f, 1}, {xs[k], -40}, {300, 70});
            tpl[k]->AddComponent<eng::Text>()->fontSize = 36;
        }
        m.PL1 = tpl[0];
        m.NL1 = tpl[1];
        m.TL1 = tpl[2];
        return m;
    }
    // The row is a line on the visible page, 0 to 6, not a place in the standings: on the last
    // page row 0 holds place 64.
    std::string Cell(const std::array<eng::Ref<eng::GameObject>, 7>& cells, int row) {
        return cells[row]->GetComponent<eng::Text>()->text;
    }
    // A running championship with the given total times by participant id.
    void Prepare(int nbRaces, int finished, const std::function<float(int)>& timeOf) {
        // Writes 70 participants in order of id, with 0 as the player. The times need not be
        // sorted, as the panel is expected to show them by time.
        LocalChampionship c;
        c.nbRaces = nbRaces;
        c.finishedRaces = finished;
        for (int i = 0; i < 70; ++i) c.Players.push_back({i, i == 0 ? "Old name" : "R" + std::to_string(i), timeOf(i)});
        PutFile("cmp.dat", EncodeLocalChampionship(c));
    }

    MenuChampionshipPanel* panel_ = nullptr;
};

TEST(TimeToString, MinutesSecondsHundredthsOrDashes) {
    const float inf = std::numeric_limits<float>::infinity();
    // Minutes are not carried into hours: 3725.5 s is 62 min 5.5 s. Hundredths are cut to two
    // digits, and negative times count as zero. The last row looks odd because a float holds 1e11
    // as 99999997952, which is 1666666632 min and 32 s.
    const std::pair<float, const char*> cases[] = {
        {3725.5f, "62:05:50"},  {0.0f, "00:00:00"}, {-12.0f, "00:00:00"},  {59.99f, "00:59:99"},
        {6000.0f, "100:00:00"}, {std::nanf(""), "--:--:--"}, {inf, "--:--:--"}, {-inf, "--:--:--"},
        {1e12f, "--:--:--"},    {1e11f, "1666666632:32:00"},
    };
    for (const auto& [t, text] : cases) EXPECT_EQ(MenuChampionship::TimeToString(t), text) << t;
}

TEST_F(MenuChampionshipPanelTest, CreationViewStartsAtThreeStagesWithTheThreeDifficulties) {
    MenuChampionshipPanel& m = Panel();
    m.updateVal();
    EXPECT_TRUE(m.V1->activeSelf());
    EXPECT_FALSE(m.V2->activeSelf());
    EXPECT_EQ(m.T_Title->text, ".CHAMPIONSHIP");
    EXPECT_EQ(m.T_New->text, ".NEW");
    EXPECT_EQ(m.T_stages->text, ".NB STAGES");
    EXPECT_EQ(m.T_stagesVal->text, "3");
    EXPECT_EQ(m.B_Create->gameObject()->GetComponentInChildren<eng::Text>()->text, "CREATE");
    EXPECT_EQ(m.DD->options, (std::vector<std::string>{"ROOKIE", "SEMI PRO", "PRO"}));
    // The label must follow at once, without another updateVal().
    m.addStage();
    EXPECT_EQ(m.T_stagesVal->text, "4");
}

TEST_F(MenuChampionshipPanelTest, NewChampionshipShowsStageZeroLeaderAtZeroAndZeroGapsInRows78Apart) {
    MenuChampionshipPanel& m = Panel();
    // Creating is enough to switch from V1 to V2; the test does not refresh the panel itself.
    m.CreateChampionship();
    EXPECT_TRUE(m.V2->activeSelf());
    EXPECT_FALSE(m.V1->activeSelf());
    EXPECT_EQ(m.T_New->text, ".STAGE 0 / 3");
    EXPECT_TRUE(m.B_Next->activeSelf());
    EXPECT_TRUE(m.B_Resign->activeSelf());
    EXPECT_FALSE(m.B_Back->activeSelf());
    EXPECT_EQ(m.T_HeadTime->text, "TIME");
    EXPECT_EQ(m.T_NextRace->text, "NEXT STAGE");
    EXPECT_EQ(Cell(m.tt, 0), "00:00:00");
    // The leader shows a total and the others a gap with a plus sign, even while all of them are
    // level at zero.
    for (int i = 1; i < 7; ++i) EXPECT_EQ(Cell(m.tt, i), "+00:00:00");
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Cell(m.pt, i), std::to_string(i + 1));
        // Row 0 stays at -40 and row 2, for example, sits at -40 - 156 = -196.
        EXPECT_FLOAT_EQ(m.nt[i]->GetComponent<eng::RectTransform>()->anchoredPosition().y, -40.0f - 78.0f * i);
        EXPECT_FLOAT_EQ(m.tt[i]->GetComponent<eng::RectTransform>()->anchoredPosition().x, 400.0f);
    }
    // The template must not remain visible among the rows.
    EXPECT_FALSE(m.TL1->activeSelf());
    // A refresh reuses the rows.
    const int children = m.tableSpace->transform()->childCount();
    m.updateVal();
    EXPECT_EQ(m.tableSpace->transform()->childCount(), children);
}

TEST_F(MenuChampionshipPanelTest, LeaderTimeGapsWithPlusPagesAndThePlayersCurrentName) {
    // The higher the id, the smaller the gap to the player, who leads. R69 is 61.25 s behind,
    // shown as +01:01:25, and R1 is 69 * 61.25 = 4226.25 s behind, shown as +70:26:25.
    Prepare(5, 2, [](int id) { return id == 0 ? 3725.5f : 3725.5f + 61.25f * static_cast<float>(70 - id); });
    MenuChampionshipPanel& m = Panel();
    m.updateVal();
    EXPECT_EQ(m.T_New->text, ".STAGE 2 / 5");
    EXPECT_EQ(Cell(m.nt, 0), "Ann");
    EXPECT_EQ(Cell(m.tt, 0), "62:05:50");
    EXPECT_EQ(Cell(m.nt, 1), "R69");
    EXPECT_EQ(Cell(m.tt, 1), "+01:01:25");
    // The bar moves by whole pages of seven: 0.14 starts at place 8, not somewhere between pages.
    // The last page starts at 64 so that its seventh row is place 70, and the full value 1.0 must
    // not run past it.
    const std::pair<float, int> pages[] = {{0.0f, 1}, {0.14f, 8}, {0.5f, 36}, {0.95f, 64}, {1.0f, 64}};
    for (const auto& [value, first] : pages) {
        m.scrollbar->SetValue(value);
        m.ScrollBarChange();
        for (int i = 0; i < 7; ++i) EXPECT_EQ(Cell(m.pt, i), std::to_string(first + i)) << value;
    }
    // The loop ended with the bar at 1.0, so row 6 is the last place of all.
    EXPECT_EQ(Cell(m.nt, 6), "R1");
    EXPECT_EQ(Cell(m.tt, 6), "+70:26:25");
}

TEST_F(MenuChampionshipPanelTest, FinishedShowsTheFinalPlaceAndBackOnly) {
    // The player gets 100 + 4 = 104 s. Ids 66 to 69 wrap around to 100 to 103 s and come first,
    // which puts the player fifth.
    Prepare(3, 3, [](int id) { return 100.0f + static_cast<float>((id + 4) % 70); });
    MenuChampionshipPanel& m = Panel();
    m.updateVal();
    EXPECT_EQ(m.T_New->text, ".POSITION 5 / 70");
    EXPECT_TRUE(m.B_Back->activeSelf());
    EXPECT_FALSE(m.B_Next->activeSelf());
    EXPECT_FALSE(m.B_Resign->activeSelf());
}

TEST_F(MenuChampionshipPanelTest, TimesThatCannotBeShownPrintDashesAndAreWarnedOnceEachAtLoad) {
    const float bad[] = {std::nanf(""), std::numeric_limits<float>::infinity(), 1e13f};
    // Ids 1 to 3 get the three bad values. The player leads with 600 s and id 69 is the slowest
    // valid one with 669 s.
    Prepare(3, 1, [&](int id) { return id >= 1 && id <= 3 ? bad[id - 1] : 600.0f + static_cast<float>(id); });
    MenuChampionshipPanel& m = Panel();
    m.updateVal();
    ASSERT_TRUE(Io().championship.has_value());
    // Counted after loading and one refresh, so drawing the table must not add to the three
    // warnings. The championship itself is kept despite the bad times.
    EXPECT_EQ(Logged("cannot be shown"), 3);
    m.scrollbar->SetValue(1.0f);
    m.ScrollBarChange();
    // Sorted last: the infinite and the too large by value, the not-a-number after them.
    EXPECT_EQ(Cell(m.tt, 4), "+--:--:--");
    EXPECT_EQ(Cell(m.tt, 5), "+--:--:--");
    EXPECT_EQ(Cell(m.tt, 6), "+--:--:--");
    // The row just above the bad ones is place 67, id 69, whose gap of 69 s reads +01:09:00. The
    // gaps of valid times are thus unaffected.
    EXPECT_EQ(Cell(m.tt, 3), "+01:09:00");
    m.scrollbar->SetValue(0.0f);
    m.ScrollBarChange();
    // Back on the first page, the leader's 600 s still print normally.
    EXPECT_EQ(Cell(m.tt, 0), "10:00:00");
}

}  // namespace
