// GameRoot: both creation paths, the start-up log and services, the race catalogue, the fixed
// tick's clock and advert request, records and the advert give-up.
#include <gtest/gtest.h>

#include "content/Content.h"
#include "flow/GameRoot.h"
#include "flow/Startup.h"
#include "platform/services/Analytics.h"
#include "platform/io/Application.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "progression/IOLocalGameData.h"
#include "progression/Profile.h"
#include "progression/SaveData.h"
#include "server/KZRAPI.h"
#include "text/TextLanguage.h"

using namespace eng;

namespace {

// Drives a real GameRoot through hand-fed engine frames and judges it by its fields and by what it
// leaves in the log, the analytics events, the web request queue and the active scene. The root
// comes into being with the first GameRoot::Instance() call or from a scene that places one, so a
// test registers the scenes it needs before that. Engine, root, advert and log state is static and
// outlives a test, hence the resets on both sides. Time moves only by the frame lengths passed in.
class GameRootTest : public ::testing::Test {
protected:
    // The process id in the directory name keeps test processes that run at the same time from
    // sharing saved files.
    void SetUp() override {
        Engine::Reset();
        GameRoot::ResetStaticsForTests();
        Analytics::Reset();
        Ads::Reset();
        dataDir_ = ::testing::TempDir() + "gameroot_" + std::to_string(::getpid());
        Application::SetPersistentDataPath(dataDir_);
        Log::SetQuiet(true);
        Log::StartCapture();
    }
    // Also runs after a failed ASSERT, so log capture and quiet mode do not leak into later tests
    // of the same binary.
    void TearDown() override {
        Log::StopCapture();
        Log::SetQuiet(false);
        Engine::Reset();
        GameRoot::ResetStaticsForTests();
    }
    int Events(const std::string& name) {
        int n = 0;
        for (auto& e : Analytics::Sent()) n += (e.name == name);
        return n;
    }
    std::string dataDir_;
};

TEST_F(GameRootTest, LookupCreatesOneInitialisedRootThatSurvivesSceneLoads) {
    SceneManager::RegisterScene("TempScene", [] {});
    SceneManager::LoadSceneImmediate("TempScene");
    GameRoot* root = GameRoot::Instance();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->gameObject()->name, "(singleton) GameRoot");
    EXPECT_TRUE(root->initialized);
    EXPECT_EQ(Log::CountCaptured("GameRoot Awake !"), 1);
    EXPECT_EQ(Log::CountCaptured("Initialize Game Root"), 1);
    EXPECT_EQ(FindObjectsOfType<GameRoot>().size(), 1u);
    EXPECT_EQ(GameRoot::Instance(), root);

    // The services, added in order, on the root's own object.
    const auto& comps = root->gameObject()->components();
    // An ASSERT, because index 5 is read below and a shorter list would be read out of bounds.
    ASSERT_GE(comps.size(), 6u);
    // dynamic_cast gives null for another type, so these four checks pin the order in which the
    // services are added.
    EXPECT_NE(dynamic_cast<TextLanguage*>(comps[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<Profile*>(comps[3].get()), nullptr);
    EXPECT_NE(dynamic_cast<KZRAPI*>(comps[4].get()), nullptr);
    EXPECT_NE(dynamic_cast<IOLocalGameData*>(comps[5].get()), nullptr);
    EXPECT_EQ(root->TL.get(), comps[2].get());
    EXPECT_FLOAT_EQ(Time::fixedDeltaTime(), 0.05f);
    EXPECT_EQ(Events("OpenGame"), 1);

    SceneManager::RegisterScene("MenuScene", [] {});
    root->LoadMenu();
    Engine::Frame(1.0 / 60);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "MenuScene");
    EXPECT_EQ(GameRoot::Instance(), root);
}

// The object's name tells the two creation paths apart: "Root" is the scene's own, "(singleton)
// GameRoot" would mean that the lookup had made another.
TEST_F(GameRootTest, RootPlacedInTheFirstSceneIsFoundNotCreatedAgain) {
    SceneManager::RegisterScene("TempScene", [] { GameObject::Create("Root")->AddComponent<GameRoot>(); });
    SceneManager::LoadSceneImmediate("TempScene");
    GameRoot* root = GameRoot::Instance();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->gameObject()->name, "Root");
    EXPECT_TRUE(root->initialized);
    EXPECT_EQ(Log::CountCaptured("Initialize Game Root"), 1);
    EXPECT_EQ(FindObjectsOfType<GameRoot>().size(), 1u);
}

TEST_F(GameRootTest, SecondRootIsReportedAndTheFirstFoundIsKept) {
    GameRoot* first = GameRoot::Instance();
    // Forgets the remembered root but leaves its object alive, so that the next lookup has to
    // search and meets two candidates.
    GameRoot::ResetStaticsForTests();
    GameObject::Create("Intruder")->AddComponent<GameRoot>();
    GameRoot* found = GameRoot::Instance();
    EXPECT_EQ(found, first);
    EXPECT_EQ(Log::CountCaptured("[Singleton] Something went really wrong  - there should never be more than 1 "
                                 "singleton! Reopening the scene might fix it."),
              1);
}

TEST_F(GameRootTest, LookupAfterAnEngineResetFindsANewRootNotTheFreedOne) {
    GameRoot::Instance();
    // The reset frees every object without destroy callbacks: the lookup must not hand out the old root.
    Engine::Reset();
    GameRoot* again = GameRoot::Instance();
    ASSERT_NE(again, nullptr);
    // Comparing the whole list checks the count and the identity at once. The old pointer is not
    // compared, since its object is freed and the address may be used again.
    EXPECT_EQ(FindObjectsOfType<GameRoot>(), std::vector<GameRoot*>{again});
    EXPECT_TRUE(again->initialized);
    EXPECT_EQ(GameRoot::Instance(), again);
}

// Unlike Engine::Reset, after which a lookup makes a new root, a shutdown makes lookups return
// null. The resets around the tests have to undo this state, or the next test would get no root.
TEST_F(GameRootTest, LookupAfterShutdownWarnsAndYieldsNothing) {
    GameRoot::Instance();
    Engine::Shutdown();
    EXPECT_EQ(Events("CloseGame"), 1);
    EXPECT_EQ(GameRoot::Instance(), nullptr);
    EXPECT_EQ(Log::CountCaptured("[Singleton] Instance 'GameRoot' already destroyed on application quit. Won't "
                                 "create again - returning null."),
              1);
}

TEST_F(GameRootTest, CatalogueHasTheSevenRacesInOrderWhateverTheRebuilds) {
    GameRoot* root = GameRoot::Instance();
    struct Row {
        int text, id;
        float start, dist;
        bool reverse;
    } expected[] = {{13, 1, 1, 1936, false},   {59, 2, 1, 1936, true},    {60, 3, 200, 1936, false},
                    {61, 4, 1350, 1936, false}, {62, 5, 10, 1936, true},   {63, 6, 680, 1936, true},
                    {64, 7, 1250, 1936, true}};
    // An entry is the race id, a dash and the record: id 3 is the third race, index 2.
    root->updateWR("3-10215");
    EXPECT_EQ(root->Races[2].race_wr, 10215);
    // Rebuilding twice shows that the list is replaced: appending would give 7 + 7 + 7 = 21 races.
    root->init_races();
    root->init_races();
    ASSERT_EQ(root->Races.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        const RaceData& r = root->Races[i];
        EXPECT_EQ(r.race_name_text_id, expected[i].text);
        EXPECT_EQ(r.race_id, expected[i].id);
        EXPECT_EQ(r.race_start, expected[i].start);
        EXPECT_EQ(r.race_dist, expected[i].dist);
        EXPECT_EQ(r.race_reverse, expected[i].reverse);
        EXPECT_EQ(r.race_pr, 0);
        EXPECT_EQ(r.race_wr, 0);  // records are lost by a rebuild
    }
    EXPECT_EQ(root->TL->getTextFor(root->Races[1].race_name_text_id), "ALPS 2");
}

TEST_F(GameRootTest, RecordEntries) {
    GameRoot* root = GameRoot::Instance();
    // A well-formed entry for an id outside the catalogue is ignored without an exception.
    root->updatePR("9-100");
    for (auto& r : root->Races) EXPECT_EQ(r.race_pr, 0);
    root->updatePR("7-12345");
    EXPECT_EQ(root->Races[6].race_pr, 12345);
    // In turn: nothing at all, no dash, an id that is no number, no record, trailing characters
    // after the record, an empty id, and an id too large for a 32-bit int.
    for (const char* bad : {"", "3", "x-1", "3-", "3-1a", "-5", "99999999999-1"})
        EXPECT_THROW(root->updateWR(bad), ParseError) << bad;
}

TEST_F(GameRootTest, FixedTickRunsTheRaceClockAtTheFullStep) {
    GameRoot* root = GameRoot::Instance();
    Engine::Frame(0.05);  // start
    root->RaceStarted = true;
    // 20 frames of one 0.05 s fixed step make 1 s; the tolerance covers the rounding of the float
    // sum.
    for (int i = 0; i < 20; ++i) Engine::Frame(0.05);
    EXPECT_NEAR(root->raceTimer, 1.0f, 1e-4f);
    root->RaceStarted = false;
    Engine::Frame(0.05);
    // Stopping the race freezes the clock at its value and does not reset it.
    EXPECT_NEAR(root->raceTimer, 1.0f, 1e-4f);
}

TEST_F(GameRootTest, StartUpAdvertIsRequestedOnceAfterTheFirstReplyAndThreeSeconds) {
    // Frame lengths then count as the elapsed time, so the 3 s pass without the test really
    // waiting.
    Engine::SetDeterministic(true);
    GameRoot* root = GameRoot::Instance();
    root->PlayerProfile->ShouldShowAdAtNextRace = true;
    for (int i = 0; i < 240; ++i) Engine::Frame(1.0 / 60);  // 4 s without a reply
    EXPECT_EQ(Events("RequestAd"), 0);
    EXPECT_FALSE(root->Ad_Initialized);
    root->ReceivedMsgFromServer = true;
    // As long as a whole fixed step, so that a tick runs; a 1/60 s frame could end without one.
    Engine::Frame(0.05);
    EXPECT_EQ(Events("RequestAd"), 1);
    EXPECT_TRUE(root->Ad_Initialized);
    EXPECT_FALSE(root->canContinue);
    // 5 s more, to show that Ad_Initialized keeps the request from being repeated.
    for (int i = 0; i < 100; ++i) Engine::Frame(0.05);
    EXPECT_EQ(Events("RequestAd"), 1);
}

TEST_F(GameRootTest, NoStartUpAdvertWhenAdvertisingIsOff) {
    Engine::SetDeterministic(true);
    GameRoot* root = GameRoot::Instance();
    root->PlayerProfile->ShouldShowAdAtNextRace = true;
    root->showAds_scode = false;
    root->ReceivedMsgFromServer = true;
    for (int i = 0; i < 100; ++i) Engine::Frame(0.05);
    // The flag marks the start-up step as done, not an advert as requested, so it rises with
    // advertising off too.
    EXPECT_TRUE(root->Ad_Initialized);
    EXPECT_EQ(Events("RequestAd"), 0);
}

TEST_F(GameRootTest, RemoveAdClosesAReferencedAdvertElseCancels) {
    GameRoot* root = GameRoot::Instance();
    root->RemoveAd();
    EXPECT_EQ(Events("CanceledAd"), 1);
    root->RequestBanner();
    EXPECT_FALSE(root->canContinue);
    root->RemoveAd();
    // The advert stays referenced after it is closed, so a second call counts as another CloseAd
    // and not as a CanceledAd.
    root->RemoveAd();
    EXPECT_EQ(Events("CloseAd"), 2);
    EXPECT_TRUE(root->canContinue);
    EXPECT_FALSE(root->showIA);
}

TEST_F(GameRootTest, FailedAdvertIsGivenUpAtOnce) {
    InterstitialAd::fill = InterstitialAd::Fill::FailsToLoad;
    GameRoot* root = GameRoot::Instance();
    root->RequestBanner();
    // The failure is acted on during a frame, not inside RequestBanner.
    Engine::Frame(0.05);
    EXPECT_TRUE(root->canContinue);
    EXPECT_EQ(Events("CloseAd"), 1);
    bool logged = false;
    // rfind with position 0 is a starts-with test; the reason after the prefix is left open.
    for (auto& e : Log::Captured())
        logged |= e.text.rfind("HandleFailedToReceiveAd event received with message: ", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(GameRootTest, QuitRaceQueuesTheResultAndTheChampionshipPlace) {
    SceneManager::RegisterScene("TempScene", [] {});
    GameRoot* root = GameRoot::Instance();
    root->PlayerProfile->UserKey = "0123456789abcdef0123456789abcdef";
    root->PlayerProfile->nb_races = 4;
    root->PlayerProfile->lvl = 3;
    root->RaceId = 5;
    root->RaceResultPos = 12;
    root->RaceResultTpos = 70;
    root->RaceResultTimeInt = 31234;
    root->RaceDifficulty = 2;
    root->GoingToRace = true;
    root->RaceFromChampionship = true;
    LocalChampionship c;
    c.nbRaces = 5;
    c.finishedRaces = 2;
    c.difficulty = 2;
    // The player, id 0, has 100 s. Ids 1 to 49 have 51 to 99 s and are faster, which makes the
    // player 50th; id 50 ties at 100 s and does not push the player down.
    for (int i = 0; i < 70; ++i) c.Players.push_back({i, "p" + std::to_string(i), i == 0 ? 100.0f : 50.0f + i});
    root->IOLocalGameData->championship = c;
    // Drops what was queued before, so that indices 0 and 1 below are quitRace's own requests.
    root->KzrApi->wReqs.clear();

    root->quitRace();
    EXPECT_TRUE(root->RaceEnded);
    EXPECT_FALSE(root->GoingToRace);
    // The race request checked below still ends in difficulty 2, so quitRace must build it before
    // clearing this field.
    EXPECT_EQ(root->RaceDifficulty, 0);
    EXPECT_EQ(root->PlayerProfile->nb_races, 5);
    ASSERT_EQ(root->KzrApi->wReqs.size(), 2u);
    const std::string base = root->KzrApi->srvurl;
    // The race count already includes this race.
    EXPECT_EQ(root->KzrApi->wReqs[0],
              base + "JSON/localraceOverwLvl/0123456789abcdef0123456789abcdef/5/12/70/31234/5/3/2");
    // Times 51..119 for the others: the player's 100 s is 50th.
    EXPECT_EQ(root->KzrApi->wReqs[1],
              base + "JSON/championshiplocalupdate/0123456789abcdef0123456789abcdef/3/2/5/2/50/0");
    // quitRace sorts the stored participants by total time, so the front is id 1 with 51 s.
    EXPECT_EQ(root->IOLocalGameData->championship->Players.front().pId, 1);

    // No participant with id 0: place 0.
    for (auto& p : root->IOLocalGameData->championship->Players) p.pId += 100;
    root->KzrApi->wReqs.clear();
    // RaceFromChampionship is still set after the first call, so this one queues two requests
    // again.
    root->quitRace();
    ASSERT_EQ(root->KzrApi->wReqs.size(), 2u);
    EXPECT_EQ(root->KzrApi->wReqs[1].substr(root->KzrApi->wReqs[1].size() - 4), "/0/0");
    // The scene change asked for by quitRace is complete after a frame.
    Engine::Frame(1.0 / 60);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "TempScene");
}

// No scene is registered and no frame is run here: StartGame does both the registering and the
// loading before it returns.
TEST_F(GameRootTest, StartGameLoadsTheLoadingScene) {
    flow::StartOptions o;
    o.dataDir = dataDir_;
    o.logToFile = false;
    flow::StartGame(o);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "TempScene");
    ASSERT_NE(GameRoot::Instance(), nullptr);
    EXPECT_TRUE(GameRoot::Instance()->initialized);
}

}  // namespace
