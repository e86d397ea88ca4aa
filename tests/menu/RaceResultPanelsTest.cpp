// The races and result panels: time forms, paging, difficulty, the start and the result texts.
#include "menu/MenuRace.h"
#include "menu/MenuResult.h"
#include "menu/PanelFixture.h"

namespace {

// The number packs a time as decimal digit pairs, hours then minutes then seconds, so 12345 splits
// into 1, 23 and 45 and reads "01:23:45". Hours may outgrow two digits, as 1000000 gives
// "100:00:00", and 0 stands for no time and gives dashes.
TEST(TimeToString, Forms) {
    const std::pair<int, const char*> cases[] = {
        {0, "--:--:--"}, {12345, "01:23:45"}, {50709, "05:07:09"}, {1000000, "100:00:00"}, {1, "00:00:01"}};
    for (auto [t, s] : cases) EXPECT_EQ(MenuRace::TimeToString(t), s) << t;
}

class RacePanelTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the panel would be built on a half-made fixture.
        if (HasFatalFailure()) return;
        panel = NewPanel<MenuRace>();
        for (auto* f : {&panel->T_Title, &panel->T_Rname, &panel->T_Record, &panel->T_world, &panel->T_perso,
                        &panel->T_Start, &panel->T_wr, &panel->T_pr})
            NewLabel(*f);
        auto* dd = eng::GameObject::Create("DD")->AddComponent<eng::Dropdown>();
        panel->DD = dd;
        // The listener holds a Ref, which turns empty once the panel is destroyed, so a later
        // dropdown change is skipped instead of reaching a dead object.
        dd->onValueChanged.AddListener([p = eng::Ref<MenuRace>(panel)](int v) {
            if (p) p->changeDifficulty(v);
        });
        // BtnStart ends in this scene, so the name must be registered; an empty builder is enough,
        // as only the active scene's name is checked.
        eng::SceneManager::RegisterScene("TempScene", [] {});
    }
    MenuRace* panel = nullptr;
};

TEST_F(RacePanelTest, ShowsTheRaceAndItsRecords) {
    Root().Races[2].race_wr = 50709;
    Root().Races[2].race_pr = 0;
    panel->current_race = 2;
    panel->updateVal();
    EXPECT_EQ(panel->T_Title->text, ".RACES");
    EXPECT_EQ(panel->T_Rname->text, "." + Root().TL->getTextFor(TextLN_Index::DownHill_1));
    EXPECT_EQ(panel->T_Start->text, Root().TL->getTextFor(TextLN_Index::START));
    EXPECT_EQ(panel->T_wr->text, "05:07:09");
    EXPECT_EQ(panel->T_pr->text, "--:--:--");
    // Fatal on purpose, because the next check indexes the third option.
    ASSERT_EQ(panel->DD->options.size(), 3u);
    EXPECT_EQ(panel->DD->options[2], Root().TL->getTextFor(TextLN_Index::PRO));
    // A refresh never moves the dropdown, so no difficulty event fires by itself.
    EXPECT_EQ(panel->DD->value(), 0);
    EXPECT_EQ(Events("ChangeRaceDifficulty"), 0);
}

TEST_F(RacePanelTest, PagingWrapsBothWays) {
    const int last = static_cast<int>(Root().Races.size()) - 1;
    ASSERT_EQ(last, 6);
    panel->current_race = last;
    // Stepping on from index 6 wraps to 0; the two steps back then go 0 to 6, the wrap, and 6 to
    // 5, a plain step.
    panel->NextRace();
    EXPECT_EQ(panel->current_race, 0);
    EXPECT_EQ(panel->T_Rname->text, "." + Root().TL->getTextFor(Root().Races[0].race_name_text_id));
    panel->PrevRace();
    EXPECT_EQ(panel->current_race, last);
    panel->PrevRace();
    EXPECT_EQ(panel->current_race, last - 1);
}

TEST_F(RacePanelTest, StartKeepsTheChosenDifficultyAndClearsTheChampionship) {
    panel->updateVal();
    // Setting the value fires onValueChanged, which runs changeDifficulty(2) through the fixture's
    // listener; that stores the difficulty and logs the one event.
    panel->DD->SetValue(2);  // the player picks "PRO"
    EXPECT_EQ(Root().RaceDifficulty, 2);
    EXPECT_EQ(Events("ChangeRaceDifficulty"), 1);
    // Set beforehand so that the later false can only come from BtnStart clearing it.
    Root().RaceFromChampionship = true;
    panel->current_race = 4;
    panel->BtnStart();
    const RaceData& r = Root().Races[4];
    EXPECT_TRUE(Root().GoingToRace);
    EXPECT_EQ(Root().RaceId, r.race_id);
    EXPECT_EQ(Root().RaceStartPos, r.race_start);
    EXPECT_EQ(Root().RaceArrivalDistFromStart, r.race_dist);
    EXPECT_EQ(Root().RaceReverse, r.race_reverse);
    EXPECT_FALSE(Root().RaceFromChampionship);
    EXPECT_EQ(Root().RaceDifficulty, 2);
    EXPECT_EQ(Events("ClickRaceStart"), 1);
    // The loading scene comes at the end of the frame.
    eng::Engine::Frame(1.0 / 60);
    EXPECT_EQ(eng::SceneManager::GetActiveScene().name, "TempScene");
}

TEST_F(PanelFixture, ResultPanelShowsPlaceOfFieldAndTheRaceTime) {
    auto* result = NewPanel<MenuResult>();
    for (auto* f : {&result->T_Title, &result->T_Pos, &result->T_Time, &result->PosVal, &result->TimeVal})
        NewLabel(*f);
    // Place and field size are joined as "3/40", while the time arrives already formatted and is
    // shown unchanged.
    result->UpdatePosAndTime(3, 40, "03:12:07");
    EXPECT_EQ(result->PosVal->text, "3/40");
    EXPECT_EQ(result->TimeVal->text, "03:12:07");
    EXPECT_EQ(result->T_Title->text, ".RESULTS");
    EXPECT_EQ(result->T_Pos->text, "." + Root().TL->getTextFor(TextLN_Index::POSITION));
    EXPECT_EQ(result->T_Time->text, "." + Root().TL->getTextFor(TextLN_Index::TIME));
}

}  // namespace
