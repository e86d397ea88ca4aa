// Tests of the championship rules: stages count, creation, stage start, standings, experience paid
// once, resigning and closing.
#include <regex>
#include <set>

#include "GameFixture.h"
#include "platform/io/Storage.h"
#include "progression/MenuChampionship.h"
#include "progression/Standings.h"

namespace {

// Drives the championship panel against the fixture's game: it creates a championship, credits
// stage times to its participants and checks what the panel, the profile, the queued requests and
// cmp.dat hold afterwards. The championship lives in Io() and the flag that experience is due
// lives in Root(), so panel and helpers share both. A test must create a championship before it
// uses Running() or RaceStage(), as both dereference it. The usual path is create, race, refresh
// with updateVal(), then resign or finish.
class MenuChampionshipTest : public GameFixture {
protected:
    MenuChampionship& Panel() {
        // Made on first use and kept, so a test that loops over several cases goes on with the
        // same panel and its settings.
        if (!panel_) panel_ = eng::GameObject::Create("S_championship")->AddComponent<MenuChampionship>();
        return *panel_;
    }
    // Fetched anew for each use, because resigning or finishing empties Io().championship and a
    // refresh can load another one into it.
    LocalChampionship& Running() { return *Io().championship; }

    // Settles a stage as the race code does: times credited, one more stage finished, saved.
    void RaceStage(const std::vector<float>& timesById) {
        LocalChampionship& c = Running();
        // Indexed by pId and not by position, so the times reach the right riders even when the
        // list is sorted by time. Ids must lie in 0..69, the range Times() fills.
        for (CmpPlayerData& p : c.Players) p.totalTime += timesById[p.pId];
        c.finishedRaces += 1;
        // Raised when the count reaches nbRaces, for example at 3 of 3. The next updateVal() pays
        // the experience and lowers the flag.
        if (c.finishedRaces == c.nbRaces) Root().shouldAddChampionshipXP = true;
        Io().SaveChampionship();
    }
    static std::vector<float> Times(float player, float others) {
        std::vector<float> t(70, others);
        // Gives riders 1 to 69 distinct times in id order: with others = 200, rider 1 gets 201 and
        // rider 69 gets 269. Entry 0 belongs to the player.
        for (int i = 1; i < 70; ++i) t[i] = others + i;
        t[0] = player;
        return t;
    }

    MenuChampionship* panel_ = nullptr;
};

TEST_F(MenuChampionshipTest, StagesStayBetweenThreeAndTwentyOne) {
    MenuChampionship& m = Panel();
    EXPECT_EQ(m.nb_stages, 3);
    m.remStage();
    EXPECT_EQ(m.nb_stages, 3);
    for (int i = 0; i < 30; ++i) m.addStage();
    EXPECT_EQ(m.nb_stages, 21);
    // One step down from 21 gives 20, so the presses beyond the limit were dropped and not counted
    // up to 33.
    m.remStage();
    EXPECT_EQ(m.nb_stages, 20);

    m.changeDifficulty(2);
    EXPECT_EQ(m.difficulty, 2);
    // An assertion, because back() on an empty list of events is undefined.
    ASSERT_EQ(Events("ChangeRaceDifficulty"), 1);
    EXPECT_EQ(eng::Analytics::Sent().back().value, 2.f);
}

TEST_F(MenuChampionshipTest, CreatesSeventyNamedParticipantsSavesAndReports) {
    Player().UserKey = "k";
    Player().uName = "Ann";
    Player().lvl = 4;
    MenuChampionship& m = Panel();
    m.addStage();
    m.changeDifficulty(1);
    // Capturing has to start before the creation, which is when the names are logged.
    eng::Log::StartCapture();
    m.CreateChampionship();

    ASSERT_TRUE(Io().championship);
    const LocalChampionship& c = Running();
    EXPECT_EQ(c.nbRaces, 4);
    EXPECT_EQ(c.finishedRaces, 0);
    EXPECT_EQ(c.difficulty, 1);
    ASSERT_EQ(c.Players.size(), 70u);
    EXPECT_EQ(c.Players[0].name, "Ann");
    // An initial, a dot and a surname of one or two capitalised words, as in "B. De Smet".
    // Participant 0 is exempt because it bears the profile's name.
    const std::regex form("[A-Z]\\. [A-Z][a-z]+( [A-Z][a-z]+)?");
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(c.Players[i].pId, i);
        EXPECT_EQ(c.Players[i].totalTime, 0.f);
        if (i > 0) {
            EXPECT_TRUE(std::regex_match(c.Players[i].name, form)) << c.Players[i].name;
        }
    }
    EXPECT_EQ(Logged("Name: "), 70);
    EXPECT_EQ(eng::Log::CountCaptured("Name: Ann"), 1);
    EXPECT_TRUE(m.existing_championship);
    // After the path come key k, level 4, difficulty 1, 4 stages and 0 stages finished. The last
    // segment is 0 here and 1 when the player resigns.
    EXPECT_EQ(Requests(), std::vector<std::string>{"JSON/championshiplocalupdate/k/4/1/4/0/0/0"});

    auto saved = DecodeLocalChampionship(FileBytes("cmp.dat"));
    ASSERT_TRUE(saved) << saved.error;
    EXPECT_EQ(saved.value->Players.size(), 70u);
    EXPECT_EQ(saved.value->Players[5].name, c.Players[5].name);

    // Creating again over a championship under way starts it afresh.
    RaceStage(Times(100, 90));
    m.CreateChampionship();
    EXPECT_EQ(Running().finishedRaces, 0);
    // Still 70 and not 140: the former participants are replaced, not added to.
    ASSERT_EQ(Running().Players.size(), 70u);
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(Running().Players[i].pId, i);
        EXPECT_EQ(Running().Players[i].totalTime, 0.f);
    }
}

TEST_F(MenuChampionshipTest, TheLastSurnameIsNeverDrawn) {
    FNames names;
    std::set<std::string> seen;
    // With even draws each of the 87 surnames would come up about 230 times, so a missing one
    // points to the range drawn from and not to chance.
    for (int i = 0; i < 20000; ++i) seen.insert(names.getNames());
    EXPECT_EQ(seen.count("Wagener"), 0u);
    EXPECT_EQ(seen.size(), 87u) << "every other distinct surname turns up";
}

TEST_F(MenuChampionshipTest, StartingAStageSetsTheRaceAtTheChampionshipsDifficulty) {
    MenuChampionship& m = Panel();
    m.changeDifficulty(2);
    m.CreateChampionship();
    Root().KzrApi->enabled = false;  // no server traffic while frames run
    eng::SceneManager::RegisterScene("MenuScene", [] {});
    std::set<int> ids;
    for (int i = 0; i < 200; ++i) {
        // Brings the active scene back to MenuScene, or the TempScene check below could pass on
        // what the round before left.
        eng::SceneManager::LoadSceneImmediate("MenuScene");
        // Puts rider 69 first, so the order check below holds only if StartNextStage() sorts by
        // id.
        std::reverse(Running().Players.begin(), Running().Players.end());
        // These four values all differ from the expected ones, so a field that StartNextStage()
        // failed to set would show.
        Root().LeaderRaceTime = 99;
        Root().RaceDifficulty = 0;
        Root().RaceFromChampionship = Root().GoingToRace = false;
        m.StartNextStage();

        EXPECT_EQ(Root().LeaderRaceTime, 0);
        EXPECT_TRUE(Root().RaceFromChampionship);
        EXPECT_TRUE(Root().GoingToRace);
        EXPECT_EQ(Root().RaceDifficulty, 2);
        // Race ids start at 1 and the vector at 0: id 3 is read from Races[2].
        const RaceData& race = Root().Races[Root().RaceId - 1];
        EXPECT_EQ(Root().RaceStartPos, race.race_start);
        EXPECT_EQ(Root().RaceArrivalDistFromStart, race.race_dist);
        EXPECT_EQ(Root().RaceReverse, race.race_reverse);
        ids.insert(Root().RaceId);
        for (int k = 0; k < 70; ++k) ASSERT_EQ(Running().Players[k].pId, k) << "peloton order";
        eng::Engine::Frame(1.0 / 60);
        EXPECT_EQ(eng::SceneManager::GetActiveScene().name, "TempScene");
    }
    EXPECT_EQ(ids, (std::set<int>{1, 2, 3, 4, 5, 6})) << "every race but the catalogue's last";
    EXPECT_EQ(Events("ClickRaceStartChampionship"), 200);
    EXPECT_EQ(eng::Analytics::Sent().back().value, static_cast<float>(Root().RaceId));
}

TEST_F(MenuChampionshipTest, StandingsAreByTimeWithTheLeadersReference) {
    MenuChampionship& m = Panel();
    m.CreateChampionship();
    RaceStage(Times(250.f, 200.f));
    m.sortLeadershipByTime();
    EXPECT_EQ(Running().Players[0].pId, 1);
    EXPECT_EQ(m.leader_ref_time, 201.f);
    // Riders 1 to 49 have 201 to 249 and are ahead. Rider 50 also has 250, and the tie leaves the
    // player in front, at place 50.
    EXPECT_EQ(PlayerPlace(Running()), 50);
    m.sortLeadershipByID();
    EXPECT_EQ(Running().Players[0].pId, 0);
    // The place is the player's position in the list as it stands, so the list must be sorted by
    // time before the place means anything.
    EXPECT_EQ(PlayerPlace(Running()), 1);

    // NaN compares false with every number, so a plain less-than would not give the sort a
    // consistent order.
    Running().Players[3].totalTime = std::nanf("");
    SortPlayersByTime(Running());
    EXPECT_EQ(Running().Players.back().pId, 3) << "a time that is not a number ranks last";

    std::erase_if(Running().Players, [](const CmpPlayerData& p) { return p.pId == 0; });
    // Zero means that no participant has id 0; GetChampionshipXp() pays nothing for that place.
    EXPECT_EQ(PlayerPlace(Running()), 0);
}

TEST_F(MenuChampionshipTest, ExperienceIsPaidOnceWhenTheLastStageIsRaced) {
    struct Case {
        float playerTime;
        int expectedXp;
    };
    // Five stages at pro difficulty: first place pays 130 x 5, fourth place nothing.
    for (const Case& c : {Case{100.f, 650}, Case{217.5f, 0}}) {
        SCOPED_TRACE(c.expectedXp);
        MenuChampionship& m = Panel();
        Player().lvl = 1;
        Player().xp = 0;
        Player().NextLevelXp = 100;
        m.changeDifficulty(2);
        m.nb_stages = 5;
        m.CreateChampionship();
        for (int stage = 0; stage < 5; ++stage) {
            m.sortLeadershipByID();
            // At 100 / 5 = 20 a stage the player beats rider 1, who needs 41. At 43.5 a stage
            // riders 1, 2 and 3 with 41, 42 and 43 stay ahead, which makes the player fourth.
            RaceStage(Times(c.playerTime / 5, 40.f));
            // The refresh after the last stage is held back, so that the state before payment can
            // be checked.
            if (stage < 4) m.updateVal();
        }
        ClearRequests();
        const int lvl = Player().lvl, xp = Player().xp;
        EXPECT_EQ(lvl, 1) << "nothing paid before the refresh";
        Root().shouldAddChampionshipXP = true;
        m.updateVal();
        EXPECT_FALSE(Root().shouldAddChampionshipXP);
        int64_t gained = Player().xp;
        // Experience restarts at each level, so the thresholds passed are added back. For 650: 100
        // + 150 + 210 = 460 went into reaching level 4, and 190 remain.
        for (int l = lvl; l < Player().lvl; ++l) gained += Profile::LevelThreshold(l);
        EXPECT_EQ(gained - xp, c.expectedXp);
        EXPECT_EQ(Requests().size(), 1u) << "the award is reported like any other";

        m.updateVal();
        m.updateVal();
        EXPECT_EQ(Requests().size(), 1u) << "paid once";
        m.FinishedChampionship();
    }
}

TEST_F(MenuChampionshipTest, ResigningReportsTheStagesDoneAndDropsTheChampionship) {
    Player().UserKey = "k";
    Player().lvl = 3;
    MenuChampionship& m = Panel();
    for (int i = 0; i < 2; ++i) m.addStage();
    m.CreateChampionship();
    RaceStage(Times(1, 2));
    RaceStage(Times(1, 2));
    ClearRequests();
    m.ResignChampionship();
    EXPECT_EQ(Requests(), std::vector<std::string>{"JSON/championshiplocalupdate/k/3/0/5/2/0/1"});
    EXPECT_FALSE(Io().championship);
    EXPECT_FALSE(m.existing_championship);
    EXPECT_EQ(m.leader_ref_time, 0.f);
    EXPECT_FALSE(eng::Storage::Exists(DataPath("cmp.dat")));
    EXPECT_EQ(Player().xp, 0) << "no experience for a resigned championship";
}

TEST_F(MenuChampionshipTest, ClosingAFinishedChampionshipTellsNoOne) {
    MenuChampionship& m = Panel();
    m.CreateChampionship();
    for (int i = 0; i < 3; ++i) RaceStage(Times(5, 1));
    m.updateVal();
    ClearRequests();
    m.FinishedChampionship();
    EXPECT_TRUE(Requests().empty());
    EXPECT_FALSE(Io().championship);
    EXPECT_FALSE(m.existing_championship);
    EXPECT_FALSE(eng::Storage::Exists(DataPath("cmp.dat")));
}

// After a restart, the first refresh finds the championship on file; a panel made after a stage sorts.
TEST_F(MenuChampionshipTest, ARefreshLoadsTheSavedChampionship) {
    Panel().CreateChampionship();
    RaceStage(Times(300, 100));
    // Leaves cmp.dat as the one source, as after a restart.
    Io().championship.reset();

    MenuChampionship* fresh = eng::GameObject::Create("panel")->AddComponent<MenuChampionship>();
    EXPECT_FALSE(fresh->existing_championship);
    fresh->updateVal();
    ASSERT_TRUE(Io().championship);
    EXPECT_TRUE(fresh->existing_championship);
    EXPECT_EQ(Running().finishedRaces, 1);
    // RaceStage() saved the list in id order, so rider 1 with 101 in front of the player with 300
    // shows that the refresh sorts by time.
    EXPECT_EQ(Running().Players[0].pId, 1);

    SortPlayersById(Running());
    // Must be set before the component is added: this panel has to sort as it is created, with no
    // updateVal() call.
    Root().RaceFromChampionship = true;
    MenuChampionship* afterStage = eng::GameObject::Create("panel2")->AddComponent<MenuChampionship>();
    EXPECT_EQ(Running().Players[0].pId, 1);
    EXPECT_EQ(afterStage->leader_ref_time, 101.f);
}

}  // namespace
