// Tests of the profile: start and cleared values, experience curve, level-ups, experience and cost
// tables, the requests it queues and the copies from the server.
#include <climits>

#include "GameFixture.h"
#include "menu/Menu.h"

namespace {

using ProfileTest = GameFixture;

// What a new profile has and ClearProfile restores: identity, skills, bike and link state.
void ExpectIdentitySkillsAndBikeOfANewProfile(const Profile& p) {
    EXPECT_EQ(p.UserKey, "");
    EXPECT_EQ(p.uName, "player");
    EXPECT_EQ(p.connectingTo, "");
    EXPECT_EQ(p.nb_races, 0);
    for (int skill : {p.skill_sprint, p.skill_climb, p.skill_recov, p.skill_avail}) EXPECT_EQ(skill, 0);
    EXPECT_EQ(p.skill_endurance, 35);
    EXPECT_EQ(p.skill_maxspeed, 65);
    // bike_average is a field of its own beside the seven ratings, so a reset has to restore it as
    // well.
    for (int rating :
         {p.b_gears, p.b_brakes, p.b_saddle, p.b_handle, p.b_frame, p.b_wheels, p.b_tires, p.bike_average})
        EXPECT_EQ(rating, 90);
    EXPECT_EQ(p.linked_to_mail, "");
    EXPECT_FALSE(p.mail_validated);
}

TEST_F(ProfileTest, StartsWithTheValuesOfANewProfile) {
    Profile& p = Player();
    ExpectIdentitySkillsAndBikeOfANewProfile(p);
    // These values are checked outside the shared helper because ClearProfile() leaves them as
    // they are.
    EXPECT_EQ(p.NextLevelXp, 100);
    EXPECT_FALSE(p.ShouldShowAdAtNextRace);
    EXPECT_EQ(p.rider_color, 1);
    EXPECT_EQ(p.lvl, 1);
    EXPECT_EQ(p.xp, 0);
}

TEST_F(ProfileTest, LevelThresholdsFollowTheCurve) {
    // The values fit 5 * (level + 3) * (level + 4): level 1 gives 5 * 4 * 5 = 100 and level 15
    // gives 5 * 18 * 19 = 1710. Levels below 0 use the value of level 0.
    const std::pair<int, int> table[] = {{INT_MIN, 60}, {-1, 60}, {0, 60},   {1, 100},   {2, 150},
                                         {3, 210},      {4, 280}, {5, 360},  {6, 450},   {7, 550},
                                         {8, 660},      {9, 780}, {10, 910}, {12, 1200}, {15, 1710}};
    for (auto [level, threshold] : table) EXPECT_EQ(Profile::LevelThreshold(level), threshold) << level;
    // Levels a server could send but no player reaches: the threshold saturates instead of wrapping.
    EXPECT_EQ(Profile::LevelThreshold(20720), 2147317260);
    // The curve would give 5 * 20724 * 20725 = 2147524500 here, which is past INT_MAX at
    // 2147483647.
    EXPECT_EQ(Profile::LevelThreshold(20721), INT_MAX);
    EXPECT_EQ(Profile::LevelThreshold(INT_MAX), INT_MAX);

    Profile& p = Player();
    p.lvl = 7;
    // Worked out from lvl. The stored NextLevelXp does not follow when lvl is assigned directly.
    EXPECT_EQ(p.GetNextLevelExp(), 550);
}

TEST_F(ProfileTest, AddXpCrossesSeveralLevelsAndAlwaysReports) {
    Profile& p = Player();
    p.UserKey = "k3y";
    // Level 1 takes 100 and leaves 160, level 2 takes 150 and leaves 10. Two levels gained bring
    // two skill points.
    p.AddXp(260);
    EXPECT_EQ(p.lvl, 3);
    EXPECT_EQ(p.xp, 10);
    EXPECT_EQ(p.skill_avail, 2);
    EXPECT_EQ(p.NextLevelXp, 210);
    EXPECT_TRUE(Root().shouldShowLVLUPpopup);
    // The segments are experience 10, level 3, 2 points to spend and the key. Two level-ups in one
    // call still make a single request.
    EXPECT_EQ(Requests(), std::vector<std::string>{"JSON/UpgradePP/10/3/2/k3y"});

    // Lowered by hand, so that the next check shows whether a gain of zero raises it again.
    Root().shouldShowLVLUPpopup = false;
    p.AddXp(0);
    EXPECT_EQ(LastRequest(), "JSON/UpgradePP/10/3/2/k3y");
    EXPECT_FALSE(Root().shouldShowLVLUPpopup);
    EXPECT_EQ(Requests().size(), 2u);

    p.AddXp(200);  // exactly the threshold of level 3
    // 10 + 200 = 210 meets the threshold. Reaching it is enough for the level, and nothing is left
    // over.
    EXPECT_EQ(p.lvl, 4);
    EXPECT_EQ(p.xp, 0);
    EXPECT_EQ(p.NextLevelXp, 280);
}

TEST_F(ProfileTest, AddXpNearTheIntegerLimitNeitherWrapsNorHangs) {
    Profile& p = Player();
    p.xp = INT_MAX - 10;
    // The sum is 4294967284, twice the range of an int, so it has to be held in a wider type while
    // levels are taken off it.
    p.AddXp(INT_MAX);
    EXPECT_GT(p.lvl, 100);
    EXPECT_GE(p.xp, 0);
    EXPECT_LT(p.xp, p.NextLevelXp);
    EXPECT_EQ(p.NextLevelXp, Profile::LevelThreshold(p.lvl));
    // One point for each level gained, counted from level 1 with no points.
    EXPECT_EQ(p.skill_avail, p.lvl - 1);
}

TEST_F(ProfileTest, RaceExperienceTable) {
    Profile& p = Player();
    // The places cover the podium, the first place behind it, both sides of the step between 34
    // and 35, the last rider and two values that are no place at all.
    const int places[] = {1, 2, 3, 4, 34, 35, 70, 0, -3};
    // Rows are difficulties 0 to 2 and columns follow the places above. Difficulty changes the
    // podium's pay alone; other places get 50, or 30 from place 35 on.
    const int expected[3][9] = {
        {80, 70, 60, 50, 50, 30, 30, 50, 50},
        {160, 130, 110, 50, 50, 30, 30, 50, 50},
        {300, 270, 250, 50, 50, 30, 30, 50, 50},
    };
    for (int d = 0; d < 3; ++d)
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(p.GetRaceXp(d, places[i]), expected[d][i]) << d << " " << places[i];
    // An unknown difficulty pays nothing, whatever the place: place 40 would otherwise earn 30.
    EXPECT_EQ(p.GetRaceXp(3, 1), 0);
    EXPECT_EQ(p.GetRaceXp(-1, 40), 0);
}

TEST_F(ProfileTest, ChampionshipExperienceTable) {
    Profile& p = Player();
    // Experience per stage, by difficulty and place. At difficulty 1 the winner of 7 stages gets
    // 80 * 7 = 560.
    const int factors[3][4] = {{50, 25, 10, 0}, {80, 40, 20, 0}, {130, 75, 30, 0}};
    for (int d = 0; d < 3; ++d)
        for (int pos = 1; pos <= 4; ++pos) EXPECT_EQ(p.GetChampionshipXp(d, pos, 7), factors[d][pos - 1] * 7);
    EXPECT_EQ(p.GetChampionshipXp(2, 1, 5), 650);
    EXPECT_EQ(p.GetChampionshipXp(0, 4, 5), 0);
    // Unlike the race table, where place 0 still pays 50, a place of 0 pays nothing here.
    EXPECT_EQ(p.GetChampionshipXp(1, 0, 5), 0) << "player not found";
    EXPECT_EQ(p.GetChampionshipXp(3, 1, 5), 0);
}

TEST_F(ProfileTest, SkillCosts) {
    Profile& p = Player();
    // The cost rises by 2 for each point above 35, so a skill of 39 costs 2 + 4 * 2 = 10.
    const std::pair<int, int> endurance[] = {{35, 2}, {36, 4}, {37, 6}, {38, 8}, {39, 10}};
    for (auto [skill, cost] : endurance) {
        p.skill_endurance = skill;
        EXPECT_EQ(p.GetEnduCost(), cost) << skill;
    }
    // The pairs stand on both sides of each step: the cost is 1 up to 67, 2 from 68, 3 from 73 and
    // 4 from 78.
    const std::pair<int, int> speed[] = {{65, 1}, {67, 1}, {68, 2}, {72, 2},
                                         {73, 3}, {77, 3}, {78, 4}, {81, 4}};
    for (auto [skill, cost] : speed) {
        p.skill_maxspeed = skill;
        EXPECT_EQ(p.GetSpeedcost(), cost) << skill;
    }
    // The cost is one more than the skill, held at 3 from skill 2 on.
    const std::pair<int, int> bonus[] = {{0, 1}, {1, 2}, {2, 3}, {9, 3}};
    for (auto [skill, cost] : bonus) EXPECT_EQ(p.GetBonusCost(skill), cost) << skill;
}

TEST_F(ProfileTest, PushesSkillsAndNamesAsSingleSegments) {
    Profile& p = Player();
    p.UserKey = "0123456789abcdef0123456789abcdef";
    p.UpgradeSkillwCost("climb", 3);
    p.UpgradeSkill("recov");
    // The slashes and the space have to be percent-encoded. Left as they are, "/../" would split
    // the name into several path segments and change which path is requested.
    p.UpgradeName("Jo/../x y");
    EXPECT_EQ(Requests(), (std::vector<std::string>{
                              "JSON/UpgradeskillwithCost/climb/0123456789abcdef0123456789abcdef/3",
                              "JSON/Upgradeskill/recov/0123456789abcdef0123456789abcdef",
                              "JSON/UpgradeName/Jo%2F..%2Fx%20y/0123456789abcdef0123456789abcdef",
                          }));
    EXPECT_EQ(p.uName, "player") << "the name changes only when the server accepts it";
}

// Takes the place of the real menu. It counts the rebuilds and notes which livery the profile
// holds at that moment, so a test can check both whether the rebuild came and whether it came
// after the colour was stored.
struct WatchingMenu : Menu {
    int rebuilt = 0;
    int colourSeen = 0;
    void UpdateBikeModel() override {
        ++rebuilt;
        colourSeen = GameRoot::Instance()->PlayerProfile->rider_color;
    }
};

TEST_F(ProfileTest, CopiesPlayerDataAndRebuildsTheBikeOnlyForANewColour) {
    Profile& p = Player();
    auto* menu = eng::GameObject::Create("Menu")->AddComponent<WatchingMenu>();
    Root().GameMenu = menu;

    // The livery is the seventh argument, between the points to spend (4) and endurance (37). It
    // equals the new profile's colour 1, so no rebuild may follow.
    p.updatePlayerData("Ann", 12, 1, 2, 3, 4, 1, 37, 70, 6, 99);
    EXPECT_EQ(menu->rebuilt, 0);
    EXPECT_EQ(p.uName, "Ann");
    EXPECT_EQ(p.nb_races, 12);
    EXPECT_EQ(p.skill_sprint, 1);
    EXPECT_EQ(p.skill_climb, 2);
    EXPECT_EQ(p.skill_recov, 3);
    EXPECT_EQ(p.skill_avail, 4);
    EXPECT_EQ(p.skill_endurance, 37);
    EXPECT_EQ(p.skill_maxspeed, 70);
    EXPECT_EQ(p.lvl, 6);
    EXPECT_EQ(p.xp, 99);
    // Not among the arguments: it is worked out from level 6.
    EXPECT_EQ(p.NextLevelXp, 450);

    // The colour goes from 1 to 4, which calls for one rebuild. Level 0 gives the lowest
    // threshold, 60.
    p.updatePlayerData("Ann", 12, 1, 2, 3, 4, 4, 37, 70, 0, 0);
    EXPECT_EQ(menu->rebuilt, 1);
    EXPECT_EQ(menu->colourSeen, 4) << "the new livery is stored before the rebuild";
    EXPECT_EQ(p.NextLevelXp, 60);

    // With no menu present the colour must still be stored, and the missing menu must not be
    // called.
    Root().GameMenu = nullptr;
    p.updatePlayerData("Ann", 12, 1, 2, 3, 4, 2, 37, 70, 1, 0);
    EXPECT_EQ(p.rider_color, 2);
    // Copying values that came from the server must not send them back to it.
    EXPECT_TRUE(Requests().empty());
}

TEST_F(ProfileTest, CopiesBikeRecordsAndLinkState) {
    Profile& p = Player();
    p.updateBikeData(90, 91, 92, 93, 94, 95, 96);
    EXPECT_EQ(p.b_gears, 90);
    EXPECT_EQ(p.b_brakes, 91);
    EXPECT_EQ(p.b_saddle, 92);
    EXPECT_EQ(p.b_handle, 93);
    EXPECT_EQ(p.b_frame, 94);
    EXPECT_EQ(p.b_wheels, 95);
    EXPECT_EQ(p.b_tires, 96);
    // The seven ratings add up to 651, and 651 / 7 = 93.
    EXPECT_EQ(p.bike_average, 93);
    // The sum is 13, and 13 / 7 = 1.86 is cut to 1.
    p.updateBikeData(1, 1, 1, 1, 1, 1, 7);
    EXPECT_EQ(p.bike_average, 1) << "truncated mean";

    auto& races = Root().Races;
    races.push_back(races[2]);  // a second entry with id 3: every match is updated
    p.updateRaceData(3, 10215, 10500);
    EXPECT_EQ(races[2].race_wr, 10215);
    EXPECT_EQ(races[2].race_pr, 10500);
    EXPECT_EQ(races.back().race_wr, 10215);
    // Id 9 matches no entry. A race that took these values by mistake would show a sum of 2 below.
    p.updateRaceData(9, 1, 1);
    for (const RaceData& r : races) {
        if (r.race_id != 3) {
            EXPECT_EQ(r.race_wr + r.race_pr, 0);
        }
    }

    p.updateLinkedAccountStatus(1, "a@b.c");
    EXPECT_TRUE(p.mail_validated);
    EXPECT_EQ(p.linked_to_mail, "a@b.c");
    p.updateLinkedAccountStatus(0, "");
    EXPECT_FALSE(p.mail_validated);
}

TEST_F(ProfileTest, ClearProfileKeepsLevelExperienceLiveryAndAdvertFlag) {
    Profile& p = Player();
    // Each field gets a value unlike that of a new profile, so one that ClearProfile() skips shows
    // up in the helper's checks.
    p.UserKey = "key";
    p.uName = "Ann";
    p.connectingTo = "x@y.z";
    p.nb_races = 9;
    p.skill_sprint = p.skill_climb = p.skill_recov = p.skill_avail = 5;
    p.skill_endurance = 39;
    p.skill_maxspeed = 80;
    p.b_gears = p.b_brakes = p.b_saddle = p.b_handle = p.b_frame = p.b_wheels = p.b_tires = p.bike_average =
        140;
    p.linked_to_mail = "a@b.c";
    p.mail_validated = true;
    p.lvl = 8;
    p.xp = 70;
    // 660 is the threshold of level 8, so level and threshold have to survive together.
    p.NextLevelXp = 660;
    p.rider_color = 4;
    p.ShouldShowAdAtNextRace = true;

    p.ClearProfile();
    ExpectIdentitySkillsAndBikeOfANewProfile(p);
    EXPECT_EQ(p.lvl, 8);
    EXPECT_EQ(p.xp, 70);
    EXPECT_EQ(p.NextLevelXp, 660);
    EXPECT_EQ(p.rider_color, 4);
    EXPECT_TRUE(p.ShouldShowAdAtNextRace);
}

TEST_F(ProfileTest, SwitchingTheAdvertFlagSavesProfileDat) {
    Profile& p = Player();
    p.UserKey = "0123456789abcdef0123456789abcdef";
    // The flag starts as false, so two switches pass through true and back to false.
    for (bool expected : {true, false}) {
        p.SwitchShouldShowAdAtNextRace();
        EXPECT_EQ(p.ShouldShowAdAtNextRace, expected);
        // Read from the file in both rounds, because a switch that changed the flag in memory
        // alone would pass the check above.
        auto saved = DecodeLocalGameData(FileBytes("profile.dat"));
        ASSERT_TRUE(saved) << saved.error;
        EXPECT_EQ(saved.value->shouldShowAdAtNextRace, expected);
        EXPECT_EQ(saved.value->UserKey, p.UserKey);
    }
}

}  // namespace
