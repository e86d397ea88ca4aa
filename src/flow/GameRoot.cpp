// GameRoot: start-up, race catalogue, fixed tick, scene changes, race teardown, records, adverts.
#include "flow/GameRoot.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>

#include "platform/services/Analytics.h"
#include "platform/io/Application.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Render.h"
#include "menu/Menu.h"
#include "platform/ui/Input.h"
#include "progression/IOLocalGameData.h"
#include "progression/Profile.h"
#include "progression/Standings.h"
#include "race/Cyclists.h"
#include "road/roadWP.h"
#include "server/KZRAPI.h"
#include "text/TextLN.h"
#include "text/TextLanguage.h"

using eng::Log;

// [SECTION] Start-up
void GameRoot::Awake() {
    Log::Info("GameRoot Awake !");
    // The test is on the singleton's instance, so a further root waking after the first has been
    // set up finds initialized true and adds no second set of services.
    GameRoot* root = Instance();
    if (root && !root->initialized) {
        Log::Info("Initialize Game Root");
        initialize();
    }
}

void GameRoot::initialize() {
    Meshes.clear();
    // Gives 20 fixed ticks per second. FixedUpdate reads this same step back as its dt, so a
    // change here also changes how finely the race clock and the peloton advance.
    eng::Time::SetFixedDeltaTime(0.05);
    eng::GameObject* go = gameObject();
    TL = go->AddComponent<TextLanguage>();
    PlayerProfile = go->AddComponent<Profile>();
    KzrApi = go->AddComponent<KZRAPI>();
    IOLocalGameData = go->AddComponent<::IOLocalGameData>();
    IOLocalGameData->LoadFile();
    initialized = true;
    // Scene changes would otherwise destroy this object, and with it the services added above and
    // the race fields that the next scene reads.
    eng::DontDestroyOnLoad(go);
    init_races();
    eng::Analytics::Initialize();
    eng::Analytics::NewDesignEvent("OpenGame", 1.0f);
    eng::Ads::Initialize([] {});
}

void GameRoot::init_races() {
    GameRoot* root = Instance();
    if (!root) return;
    // Records start at 0 (none); a rebuild drops any received earlier.
    static const RaceData kCatalogue[] = {
        {TextLN_Index::ALPS, 1, 0, 0, 1.0f, 1936.0f, false},
        {TextLN_Index::ALPS_2, 2, 0, 0, 1.0f, 1936.0f, true},
        {TextLN_Index::DownHill_1, 3, 0, 0, 200.0f, 1936.0f, false},
        {TextLN_Index::DownHill_2, 4, 0, 0, 1350.0f, 1936.0f, false},
        {TextLN_Index::Mountain_1, 5, 0, 0, 10.0f, 1936.0f, true},
        {TextLN_Index::Mountain_2, 6, 0, 0, 680.0f, 1936.0f, true},
        {TextLN_Index::Mountain_3, 7, 0, 0, 1250.0f, 1936.0f, true},
    };
    // The whole table is replaced, so a second call leaves seven entries, not fourteen, and
    // references into the old Races must not be kept across it.
    root->Races.assign(std::begin(kCatalogue), std::end(kCatalogue));
}

// The course lives on the root, which outlasts the race scene, so it does not go away with the
// scene: quitRace has to destroy it and clear the reference before the next race.
void GameRoot::initRace() { RoadWP = gameObject()->AddComponent<roadWP>(); }

void GameRoot::initCyclists() {
    // From this assignment on FixedUpdate finds the peloton. It calls keepAddingCyclists on each
    // tick until C_ready is true, and updateCyclists after that.
    Cyclists = gameObject()->AddComponent<::Cyclists>();
    Cyclists->initCyclists();
}

// [SECTION] Engine callbacks
void GameRoot::FixedUpdate() {
    const float dt = eng::Time::fixedDeltaTime();
    // A one-time check: Ad_Initialized is set even when no advert is requested. It waits for the
    // server's reply because that reply can change showAds_scode.
    if (!Ad_Initialized && ReceivedMsgFromServer && eng::Time::realtimeSinceStartup() > 3.0f) {
        if (PlayerProfile && PlayerProfile->ShouldShowAdAtNextRace && showAds_scode) RequestBanner();
        Ad_Initialized = true;
    }
    // The clock moves before the peloton does, so whatever updateCyclists does in this tick sees a
    // raceTimer that already includes the tick.
    if (RaceStarted) raceTimer += dt * gameSpeed;
    // Both steps scale with gameSpeed, but the riders' is also divided by 1.5: at gameSpeed 1 the
    // clock gains 0.05 s per tick while updateCyclists is given about 0.033.
    if (::Cyclists* peloton = Cyclists.get()) {
        if (!peloton->C_ready)
            peloton->keepAddingCyclists();
        else
            peloton->updateCyclists(dt * gameSpeed / 1.5f);
    }
}

// Escape leaves the game from the loading scene; in the menu it is the back button, which quits from
// the main menu.
void GameRoot::Update() {
    if (!eng::Display::Drawn()) return StopUpdates();  // no display, no keyboard
    if (!eng::Input::GetKeyDown(eng::KeyCode::Escape)) return;
    const std::string scene = eng::SceneManager::GetActiveScene().name;
    // If no Menu has registered itself yet, the menu scene falls through to the second test and
    // Escape quits.
    if (scene == "MenuScene" && GameMenu)
        GameMenu->Back();
    else if (scene == "TempScene" || scene == "MenuScene")
        eng::Engine::RequestQuit();
}

void GameRoot::OnApplicationQuit() { eng::Analytics::NewDesignEvent("CloseGame", 1.0f); }

void GameRoot::OnApplicationPause(bool) {}

// [SECTION] Scene flow
void GameRoot::LoadTempScene() { eng::SceneManager::LoadScene("TempScene"); }

void GameRoot::LoadMenu() { eng::SceneManager::LoadScene("MenuScene"); }

// RaceId and the other race fields must be set before the call, since the scene is chosen from
// them here. The call returns at once, and the coroutine follows the load on later frames.
void GameRoot::LoadRace() {
    // Races 1 and 2 share one scene and 3 to 7 the other.
    const std::string scene = RaceId > 2 ? "Scene3_512512" : "Scene2_512512";
    auto op = eng::SceneManager::LoadSceneAsync(scene);
    // Holds the finished load back until the coroutine has seen progress reach 0.9; without the
    // release there, the load would never complete.
    op->allowSceneActivation = false;
    // Shared, because the list must outlive this call and the coroutine's captures are const
    // copies: they can change the string pointed to but not a string of their own.
    auto seen = std::make_shared<std::string>();
    StartCoroutine([this, op, scene, seen]() {
        if (op->isDone) {
            Log::Info("Race scene " + scene + " loaded in the background over " + std::to_string(op->stepFrames) +
                      " frames, progress" + *seen + " %");
            return false;
        }
        // Progress of 0.45 gives 50 and 0.9 or more gives 100, so the percentage is full before
        // the scene is activated. LoadTemp::updateLoading shows this value.
        loadRacePct = eng::Mathf::Clamp(op->progress / 0.9f, 0.0f, 1.0f) * 100.0f;
        *seen += " " + std::to_string(static_cast<int>(loadRacePct));
        // The background load holds at 0.9; the last tenth is the activation itself.
        if (op->progress >= 0.9f) op->allowSceneActivation = true;
        return true;
    });
}

// Tears the race down, reports it and returns to the loading scene. The result fields and
// raceTimer are left as they are, so they can still be read afterwards.
void GameRoot::quitRace() {
    if (RoadWP) {
        RoadWP->DestroyRwps();
        eng::Destroy(RoadWP.get());
    }
    RoadWP = nullptr;
    // Stops the race clock in FixedUpdate, and RaceEnded below is what ends the headless runner's
    // loop.
    RaceStarted = false;
    Camera = nullptr;
    RaceEnded = true;
    if (Cyclists) {
        Cyclists->DestructCyclists();
        eng::Destroy(Cyclists.get());
    }
    // With the reference cleared FixedUpdate skips the peloton from the next tick on, whenever the
    // engine carries out the Destroy.
    Cyclists = nullptr;
    // Counted before the requests are built, so the number sent includes this race.
    PlayerProfile->nb_races += 1;
    if (PlayerProfile->ShouldShowAdAtNextRace) RequestBanner();
    // Must be false before the loading scene starts: LoadTemp::Start reads it to choose between
    // removing the menu and removing the race's leftovers, and Update to choose the next scene.
    GoingToRace = false;
    LoadTempScene();
    using std::to_string;
    const Profile& p = *PlayerProfile;
    KzrApi->AddRequest(KzrApi->Url("localraceOverwLvl",
                                   {p.UserKey, to_string(RaceId), to_string(RaceResultPos), to_string(RaceResultTpos),
                                    to_string(RaceResultTimeInt), to_string(p.nb_races), to_string(p.lvl),
                                    to_string(RaceDifficulty)}));
    if (RaceFromChampionship && IOLocalGameData && IOLocalGameData->championship) {
        // The participants stay in this order; the next stage sorts them back by id.
        LocalChampionship& c = *IOLocalGameData->championship;
        // The reference c makes the sort reorder the stored championship itself, not a copy.
        SortPlayersByTime(c);
        KzrApi->AddRequest(KzrApi->Url("championshiplocalupdate",
                                       {p.UserKey, to_string(p.lvl), to_string(c.difficulty), to_string(c.nbRaces),
                                        to_string(c.finishedRaces), to_string(PlayerPlace(c)), "0"}));
    }
    // Cleared last because the first request above still sends it.
    RaceDifficulty = 0;
}

// [SECTION] Records
int ParseInt(const std::string& text) {
    // The text left after trimming is the half-open range from b to e; for blank input the two
    // meet and t is empty.
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r' || text[b] == '\n')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r' || text[e - 1] == '\n')) --e;
    std::string t = text.substr(b, e - b);
    // i is the index of the first digit. An empty text and a lone sign both leave i equal to the
    // size, and are refused.
    size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    if (i == t.size()) throw ParseError("not a number: '" + text + "'");
    // strtoll would stop quietly at the first other character and read "12a" as 12, so every
    // character is checked first.
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') throw ParseError("not a number: '" + text + "'");
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    long long v = std::strtoll(t.c_str(), nullptr, 10);
    // Parsing in the wider type lets 2147483648 be read correctly and then refused for exceeding
    // INT_MAX.
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) throw ParseError("number out of range: '" + text + "'");
    return static_cast<int>(v);
}

// Reads "id-value", ignoring anything from a second dash on: "3-125-9" stores 125 for race 3. Both
// numbers are parsed before the table is touched, so a bad entry changes nothing. An id not in the
// table is ignored without an error.
static void SetRecord(std::vector<RaceData>& races, const std::string& data, int RaceData::*field) {
    size_t dash = data.find('-');
    if (dash == std::string::npos) throw ParseError("record entry without '-': '" + data + "'");
    size_t next = data.find('-', dash + 1);
    int id = ParseInt(data.substr(0, dash));
    // For "3-125-9" the dashes are at 1 and 5, so 5 - 1 - 1 = 3 characters are taken. A negative
    // value such as "3--5" leaves an empty text here, and ParseInt throws.
    int value = ParseInt(data.substr(dash + 1, next == std::string::npos ? std::string::npos : next - dash - 1));
    for (RaceData& r : races)
        if (r.race_id == id) {
            r.*field = value;
            return;
        }
}

void GameRoot::updateWR(const std::string& data) { SetRecord(Races, data, &RaceData::race_wr); }

void GameRoot::updatePR(const std::string& data) { SetRecord(Races, data, &RaceData::race_pr); }

// [SECTION] Adverts
void GameRoot::RequestBanner() {
    // Holds the loading scene, once the menu has been reached, until RemoveAd or LoadTemp sets
    // this back to true.
    canContinue = false;
    showIA = false;
    // An advert that is loaded but not yet used is kept; otherwise a new object takes its place.
    if (!(AdIA && AdIA->IsLoaded())) AdIA = std::make_shared<eng::InterstitialAd>(eng::Settings::Get().adUnitId);
    // Handlers go on at every request, also onto an advert used again.
    eng::Ref<GameRoot> self(this);
    // The handlers hold the reference by value and test it, so an event that arrives when it no
    // longer refers to a root does nothing.
    AdIA->OnAdLoaded.push_back([self](eng::InterstitialAd* s) {
        if (self) self->HandleOnAdLoaded(s);
    });
    AdIA->OnAdFailedToLoad.push_back([self](eng::InterstitialAd* s, const eng::AdFailedToLoadEventArgs& a) {
        if (self) self->HandleOnAdFailedToLoad(s, a);
    });
    AdIA->OnAdOpening.push_back([self](eng::InterstitialAd* s) {
        if (self) self->HandleOnAdOpened(s);
    });
    AdIA->OnAdClosed.push_back([self](eng::InterstitialAd* s) {
        if (self) self->HandleOnAdClosed(s);
    });
    AdIA->OnAdLeavingApplication.push_back([self](eng::InterstitialAd* s) {
        if (self) self->HandleOnAdLeavingApplication(s);
    });
    // Comes after the handlers are attached, so that a result reported during the call itself is
    // not missed.
    AdIA->LoadAd(eng::AdRequest{});
    eng::Analytics::NewDesignEvent("RequestAd", 1.0f);
}

// The common end of an advert, reached when it fails, closes or leaves the application, and when
// LoadTemp's wait runs out. AdIA itself is kept, and RequestBanner decides later whether to use it
// again.
void GameRoot::RemoveAd() {
    if (AdIA) {
        AdIA->Destroy();
        eng::Analytics::NewDesignEvent("CloseAd", 1.0f);
    } else {
        eng::Analytics::NewDesignEvent("CanceledAd", 1.0f);
    }
    // Lets LoadTemp::Update move on to the next scene.
    canContinue = true;
    showIA = false;
}

void GameRoot::HandleOnAdLoaded(eng::InterstitialAd*) { Log::Info("HandleAdLoaded event received"); }

void GameRoot::HandleOnAdFailedToLoad(eng::InterstitialAd*, const eng::AdFailedToLoadEventArgs& args) {
    Log::Info("HandleFailedToReceiveAd event received with message: " + args.Message);
    // A failed load has to release the loading scene too, or it would wait for its full countdown.
    RemoveAd();
}

void GameRoot::HandleOnAdOpened(eng::InterstitialAd*) { Log::Info("HandleAdOpened event received"); }

void GameRoot::HandleOnAdClosed(eng::InterstitialAd*) {
    Log::Info("HandleAdClosed event received");
    RemoveAd();
}

void GameRoot::HandleOnAdLeavingApplication(eng::InterstitialAd*) {
    Log::Info("HandleAdLeavingApplication event received");
    RemoveAd();
}
