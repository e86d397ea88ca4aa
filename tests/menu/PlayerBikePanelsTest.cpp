// The player and bike panels: prices, purchases, button states and captions.
#include <array>

#include "menu/MenuBike.h"
#include "menu/MenuPlayer.h"
#include "menu/PanelFixture.h"

namespace {

// Checks the player and bike panels by writing values into the player's profile, refreshing the
// panel with `updateVal` and reading back its labels and buttons. Purchases go through the panel's
// own handlers, and their effect is read in three places: the profile, the widgets and the list of
// requests sent to the server. The fixture here wires a complete player panel, while the bike test
// builds its panel on the plain base fixture.
class PlayerPanelTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // A fatal failure in the base setup returns only from that function, so this one must stop
        // by itself before using the player or the panel.
        if (HasFatalFailure()) return;
        panel = NewPanel<MenuPlayer>();
        MenuPlayer& m = *panel;
        // The list holds the addresses of the panel's fields, so `NewLabel` stores each fresh
        // label in the panel itself.
        for (auto* f :
             {&m.T_Title,      &m.T_SKILLPTS,     &m.T_SKILLPTS_VAL,  &m.T_SKILL_TTL,    &m.T_PTS_COST,
              &m.T_PTS_COSTB,  &m.T_Bonus,        &m.T_Endu,          &m.T_endu_val,     &m.T_Endu_cost,
              &m.T_MaxSpeed,   &m.T_MaxSpeed_val, &m.T_MaxSpeed_Cost, &m.T_Recup,        &m.T_Recup_Val,
              &m.T_Recup_cost, &m.T_Ssprint,      &m.T_SSprint_val,   &m.T_SSprint_cost, &m.T_Sclimb,
              &m.T_SClimb_val, &m.T_Sclimb_cost})
            NewLabel(*f);
        for (auto* f : {&m.B_add_endu, &m.B_add_maxspeed, &m.B_add_recup, &m.B_add_ssprint, &m.B_add_sclimb})
            NewButton(*f);
        // This key turns up in the expected request paths, as in "sprint/k1/1".
        Player().UserKey = "k1";
    }
    // The order is endurance, top speed, recovery, sprint, climb; `buttonsAfter` in the purchase
    // table relies on it.
    std::array<bool, 5> Interactable() const {
        return {panel->B_add_endu->interactable, panel->B_add_maxspeed->interactable,
                panel->B_add_recup->interactable, panel->B_add_ssprint->interactable,
                panel->B_add_sclimb->interactable};
    }
    MenuPlayer* panel = nullptr;
};

TEST_F(PlayerPanelTest, PurchaseRaisesTheLevelSpendsThePriceAndReportsIt) {
    struct Case {
        const char* what;
        int avail, endurance, maxspeed, sprint;
        // Handler and profile field are pointers to members, so one loop body serves every skill.
        // The last number of `request` is the price paid: endurance 39 with 12 points costs 10 and
        // leaves 2.
        void (MenuPlayer::*buy)();
        int Profile::*field;
        int levelAfter, availAfter;
        const char* request;  // "" when nothing is sent
        // After that endurance purchase the first button is off because level 40 is the maximum,
        // while the other four stay on with 2 points left. In the refused case endurance costs
        // more than the single point, yet the other skills are still affordable.
        std::array<bool, 5> buttonsAfter;
    };
    // clang-format off
    const Case cases[] = {
        // With the start values nothing else is affordable with 0 points left.
        {"sprint 0 with 1 point", 1, 35, 65, 0, &MenuPlayer::AddSkillSprint, &Profile::skill_sprint, 1, 0,
         "JSON/UpgradeskillwithCost/sprint/k1/1", {false, false, false, false, false}},
        {"sprint 1 with 2 points", 2, 35, 65, 1, &MenuPlayer::AddSkillSprint, &Profile::skill_sprint, 2, 0,
         "JSON/UpgradeskillwithCost/sprint/k1/2", {false, false, false, false, false}},
        {"endurance 39 with 12 points", 12, 39, 65, 0, &MenuPlayer::AddSkillEndu, &Profile::skill_endurance, 40,
         2, "JSON/UpgradeskillwithCost/endurance/k1/10", {false, true, true, true, true}},
        {"top speed 67 with 1 point", 1, 35, 67, 0, &MenuPlayer::AddSkillMaxSpeed, &Profile::skill_maxspeed, 68,
         0, "JSON/UpgradeskillwithCost/maxspeed/k1/1", {false, false, false, false, false}},
        {"endurance 35 with 1 point: too few", 1, 35, 65, 0, &MenuPlayer::AddSkillEndu,
         &Profile::skill_endurance, 35, 1, "", {false, true, true, true, true}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Profile& p = Player();
        p.skill_avail = c.avail;
        p.skill_endurance = c.endurance;
        p.skill_maxspeed = c.maxspeed;
        p.skill_sprint = c.sprint;
        // Recovery and climb stay at 0 in every case, so their buttons depend only on the points
        // left.
        p.skill_recov = p.skill_climb = 0;
        panel->updateVal();
        // Cleared after the refresh, so that the list holds only what the purchase itself sends.
        ClearRequests();
        (panel->*c.buy)();
        // No `updateVal` follows the purchase, so the label and button checks below also prove
        // that the handler refreshes the panel.
        EXPECT_EQ(p.*c.field, c.levelAfter);
        EXPECT_EQ(p.skill_avail, c.availAfter);
        EXPECT_EQ(panel->T_SKILLPTS_VAL->text, std::to_string(c.availAfter));
        EXPECT_EQ(Interactable(), c.buttonsAfter);
        if (*c.request) {
            // Comparing the whole list also catches a request sent twice.
            EXPECT_EQ(Requests(), std::vector<std::string>{c.request});
        } else {
            EXPECT_TRUE(Requests().empty());
        }
    }
    // The endurance case left endurance at its maximum.
    Player().skill_endurance = 40;
    // With 50 points to spend, a disabled button can only come from the maximum level, not from a
    // lack of points.
    Player().skill_avail = 50;
    panel->updateVal();
    EXPECT_EQ(panel->T_Endu_cost->text, "MAX");
    EXPECT_FALSE(panel->B_add_endu->interactable);
}

TEST_F(PlayerPanelTest, TopSpeedPriceStepsAndMaximum) {
    // The levels sit on both sides of each price step: 67 still costs 1 and 68 costs 2, 72 and 73
    // part 2 from 3, 77 and 78 part 3 from 4, and 82 has no price.
    const std::pair<int, const char*> steps[] = {{65, "1"}, {67, "1"}, {68, "2"}, {72, "2"},  {73, "3"},
                                                 {77, "3"}, {78, "4"}, {81, "4"}, {82, "MAX"}};
    // Four points cover the highest price, so the button should go off at 82 alone.
    Player().skill_avail = 4;
    for (auto [level, shown] : steps) {
        SCOPED_TRACE(level);
        Player().skill_maxspeed = level;
        panel->updateVal();
        EXPECT_EQ(panel->T_MaxSpeed_val->text, std::to_string(level));
        EXPECT_EQ(panel->T_MaxSpeed_Cost->text, shown);
        EXPECT_EQ(panel->B_add_maxspeed->interactable, level < 82);
    }
}

TEST_F(PlayerPanelTest, CaptionsTakeTheDotExceptTheCostHeaders) {
    Player().skill_avail = 3;
    panel->updateVal();
    EXPECT_EQ(panel->T_Title->text, ".PLAYER");
    EXPECT_EQ(panel->T_SKILLPTS->text.front(), '.');
    EXPECT_EQ(panel->T_SKILLPTS_VAL->text, "3");
    EXPECT_EQ(panel->T_Endu->text, "." + Root().TL->getTextFor(TextLN_Index::ENDURANCE));
    EXPECT_EQ(panel->T_Sclimb->text, "." + Root().TL->getTextFor(TextLN_Index::CLIMB));
    const std::string cost = Root().TL->getTextFor(TextLN_Index::PTS_COST);
    // Without this check, a missing translation would let two blank headers pass the comparisons
    // below.
    EXPECT_FALSE(cost.empty());
    EXPECT_EQ(panel->T_PTS_COST->text, cost);
    EXPECT_EQ(panel->T_PTS_COSTB->text, cost);
    // No level is set in this test, so this is the price at the starting endurance.
    EXPECT_EQ(panel->T_Endu_cost->text, "2");
}

TEST_F(PanelFixture, BikePanelShowsTheRatingsAndTheServersAverage) {
    auto* bike = NewPanel<MenuBike>();
    for (auto* f : {&bike->T_Title, &bike->T_upgrade, &bike->Gears, &bike->Brakes, &bike->Saddle,
                    &bike->Handle, &bike->Frame, &bike->Wheels, &bike->Tires, &bike->total})
        NewLabel(*f);
    bike->updateVal();
    // Nothing has been written to the profile yet, so these are the starting ratings.
    EXPECT_EQ(bike->total->text, "90/150");
    EXPECT_EQ(bike->T_Title->text, ".BIKE");
    // The total is the average the server gave, not a sum of the parts.
    Player().updateBikeData(100, 80, 90, 90, 90, 95, 85);
    // The seven ratings above add up to 630 and average 90, so 77 can only come from this field.
    Player().bike_average = 77;
    bike->updateVal();
    EXPECT_EQ(bike->Gears->text, "100");
    EXPECT_EQ(bike->Brakes->text, "80");
    EXPECT_EQ(bike->Tires->text, "85");
    EXPECT_EQ(bike->total->text, "77/150");
}

}  // namespace
