// GameRoot: the root component that lives for the whole run, owns the long-lived services, holds
// every field that crosses scenes and drives the race on the fixed tick.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "flow/RaceData.h"
#include "flow/Singleton.h"
#include "platform/services/Ads.h"
#include "platform/core/Object.h"
#include "platform/ui/UI.h"

class TextLanguage;
class Profile;
class KZRAPI;
class IOLocalGameData;
class Menu;
class AudioScript;
class RaceRoot;
class roadWP;
class Cyclists;
struct CustomMesh;

class GameRoot : public Singleton<GameRoot> {
public:
    static constexpr const char* TypeName = "GameRoot";

    // Long-lived services and tables, set once by initialize().
    bool initialized = false;
    eng::Ref<TextLanguage> TL;
    eng::Ref<Profile> PlayerProfile;
    eng::Ref<KZRAPI> KzrApi;
    eng::Ref<::IOLocalGameData> IOLocalGameData;
    std::vector<std::shared_ptr<CustomMesh>> Meshes;
    std::vector<RaceData> Races;

    // Scene controllers that register themselves.
    eng::Ref<Menu> GameMenu;
    eng::Ref<AudioScript> Audio;
    eng::Ref<::RaceRoot> RaceRoot;

    // References into the current race scene, copied by RaceRoot when the scene starts.
    eng::Ref<eng::GameObject> Road;
    eng::Ref<eng::GameObject> Camera;
    eng::Ref<eng::Text> T_Speed;
    eng::Ref<eng::Text> T_Pos;
    eng::Ref<eng::Text> T_PosTotal;
    eng::Ref<eng::Text> T_Debug;
    eng::Ref<eng::Slider> P_S_Turn;
    eng::Ref<eng::Slider> P_S_Speed;
    eng::Ref<eng::GameObject> P_S_SpeedHandle_normal;
    eng::Ref<eng::GameObject> P_S_SpeedHandle_Red;
    eng::Ref<eng::Image> UI_Energy_ProgressBar;
    eng::Ref<eng::Image> UI_Wind_ProgressBar;

    // Per-race components on this object, destroyed by quitRace.
    eng::Ref<roadWP> RoadWP;
    eng::Ref<::Cyclists> Cyclists;

    // The race to run.
    int RaceId = 0;
    float RaceStartPos = 1500.0f;             // m along the course
    float RaceArrivalDistFromStart = 0.0f;    // m
    bool RaceReverse = false;
    bool RaceFromChampionship = false;
    bool GoingToRace = false;
    int RaceDifficulty = 0;  // 0 rookie, 1 semi-pro, 2 pro
    int LeaderRaceTime = 0;

    // The race in progress.
    bool RaceStarted = false;
    float raceTimer = 0.0f;  // race clock, s
    float gameSpeed = 1.0f;
    bool RaceEnded = false;
    int RaceResultPos = 0;
    int RaceResultTpos = 0;
    std::string RaceResultTime;
    int RaceResultTimeInt = 0;

    // Handshake with the menu.
    bool reachedMenu = false;
    bool shouldShowLVLUPpopup = false;
    bool shouldAddChampionshipXP = false;
    eng::Vec2 Portrait_offsetMin{0.0f};
    eng::Vec2 Portrait_offsetMax{0.0f};
    eng::Vec3 Portrait_position{0.0f};
    float Portrait_sizeDelta_y = 0.0f;
    float Portrait_localScale_y = 0.0f;
    bool PortraitRectTransformReady = false;

    // Loading.
    float loadRacePct = 0.0f;  // 0..100

    // Server state, written by the reply handler.
    bool ReceivedMsgFromServer = false;
    bool CurrentVersionIsOk = false;
    bool showAds_scode = true;
    bool showMultiplayerButton = false;

    // Advertising.
    std::shared_ptr<eng::InterstitialAd> AdIA;
    bool canContinue = false;
    bool showIA = false;
    bool Ad_Initialized = false;

    void initialize();
    void init_races();
    void initRace();
    void initCyclists();

    void LoadTempScene();
    void LoadMenu();
    void LoadRace();
    void quitRace();
    void updateWR(const std::string& data);
    void updatePR(const std::string& data);

    void RequestBanner();
    void RemoveAd();
    void HandleOnAdLoaded(eng::InterstitialAd* sender);
    void HandleOnAdFailedToLoad(eng::InterstitialAd* sender, const eng::AdFailedToLoadEventArgs& args);
    void HandleOnAdOpened(eng::InterstitialAd* sender);
    void HandleOnAdClosed(eng::InterstitialAd* sender);
    void HandleOnAdLeavingApplication(eng::InterstitialAd* sender);

    void Awake() override;
    void FixedUpdate() override;
    void Update() override;
    void OnApplicationQuit() override;
    void OnApplicationPause(bool paused) override;
};

// Thrown by updateWR/updatePR (and the reply parser) when a number cannot be parsed; the reply
// handler stops handling that reply where it was.
struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Strict decimal integer parse of a whole string (optional sign, digits only, 32-bit range).
int ParseInt(const std::string& text);
