// LoadTemp: start-up of the loading scene and its per-frame rule.
#include "flow/LoadTemp.h"

#include <cmath>
#include <cstdio>

#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "platform/core/Engine.h"
#include "platform/services/Analytics.h"
#include "progression/Profile.h"
#include "text/TextLN.h"
#include "text/TextLanguage.h"

namespace {

// Takes the reference itself, not a copy, so the root's own field is cleared. An empty one is
// accepted.
template <class T>
void DestroyAndClear(eng::Ref<T>& ref) {
    if (ref) eng::Destroy(ref.get());
    ref = nullptr;
}

// Gives an empty string while there is no text component, so callers need no test of their own.
std::string TextFor(const GameRoot& root, int key) { return root.TL ? root.TL->getTextFor(key) : std::string(); }

}  // namespace

std::string LoadTemp::AdWaitText(const std::string& blockedAd, float secondsLeft) {
    std::string out;
    AdWaitText(blockedAd, secondsLeft, out);
    return out;
}

// Writes into the caller's string, which lets Update pass the label's text directly. The seconds
// are rounded and padded to two digits: 14.6 gives "[15s]" and 4.2 gives "[04s]".
void LoadTemp::AdWaitText(const std::string& blockedAd, float secondsLeft, std::string& out) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "\n[%02lds]", std::lround(secondsLeft));
    out.assign(blockedAd);
    out += seconds;
}

// True when the label already shows this. Otherwise it records the new state and returns false,
// and the caller must then write the text, or record and label would disagree. The value is a text
// key, a percentage or a number of seconds, depending on the kind.
bool LoadTemp::Shows(Showing what, long value) {
    if (showing_ == what && shownValue_ == value) return true;
    showing_ = what;
    shownValue_ = value;
    return false;
}

void LoadTemp::ShowKey(int key) {
    GameRoot* root = GameRoot::Instance();
    // Shows comes last because it records the state: run without a label, it would note a text
    // that was never written.
    if (!root || !T_loading || Shows(key < 0 ? Showing::Nothing : Showing::Key, key)) return;
    if (key < 0)
        T_loading->text.clear();
    else
        T_loading->text = TextFor(*root, key);
}

void LoadTemp::updateLoading() {
    GameRoot* root = GameRoot::Instance();
    if (!root || !T_loading) return;
    // Cut to a whole number, so the text is rebuilt only when the visible percentage changes.
    const int pct = static_cast<int>(root->loadRacePct);
    if (Shows(Showing::Loading, pct)) return;
    T_loading->text = TextFor(*root, TextLN_Index::LOADING) + " " + std::to_string(pct) + " %";
}

void LoadTemp::Start() {
    GameRoot* root = GameRoot::Instance();
    if (!root) return;
    // Going to a race, only the menu has to go; otherwise the references that the race scene left
    // in the root are dropped.
    if (root->GoingToRace) {
        DestroyAndClear(root->GameMenu);
    } else {
        // What the race scene handed over, if anything of it outlived the scene.
        DestroyAndClear(root->Camera);
        DestroyAndClear(root->Road);
        DestroyAndClear(root->T_Speed);
        DestroyAndClear(root->T_Debug);
        DestroyAndClear(root->T_Pos);
        DestroyAndClear(root->T_PosTotal);
        DestroyAndClear(root->P_S_Turn);
        DestroyAndClear(root->P_S_Speed);
        DestroyAndClear(root->P_S_SpeedHandle_normal);
        DestroyAndClear(root->P_S_SpeedHandle_Red);
        DestroyAndClear(root->UI_Wind_ProgressBar);
    }
    root->canContinue = false;
    root->showIA = false;
    // Update shows no advert during the scene's first second.
    timera = 1.0f;
    if (T_loading) T_loading->text.clear();
    showing_ = Showing::Nothing;
    blockedAd_.clear();
    // Update may show the percentage before LoadRace starts, and the last race's 100 would appear
    // there.
    root->loadRacePct = 0.0f;
    MovedToNext = false;
    // Only on the way from the menu to a race does canContinue stay false, for at most about 15 s
    // of countdown unless an advert opens.
    if (root->reachedMenu && root->GoingToRace && root->PlayerProfile &&
        root->PlayerProfile->ShouldShowAdAtNextRace) {
        tryingToLoadAd = true;
        tryingToLoadAdTimer = 15.0f;
    } else {
        root->canContinue = true;
    }
}

void LoadTemp::Update() {
    GameRoot* root = GameRoot::Instance();
    if (!root) return;
    const float dt = eng::Time::deltaTime();

    timera -= dt;
    // With adverts switched off by the server, nothing is left to wait for.
    if (!root->showAds_scode) root->canContinue = true;

    if (root->reachedMenu && !root->showIA && timera < 0.0f && root->AdIA && root->AdIA->IsLoaded()) {
        root->AdIA->Show();
        root->showIA = true;
        eng::Analytics::NewDesignEvent("ShowAd", 1.0f);
    }

    // The text this frame leaves on view (an advert wait's countdown below goes over it).
    int key = -1;
    bool loading = false;
    // Before the menu has been reached for the first time canContinue is not asked for. Once
    // MovedToNext is set this branch is always taken, so the next scene is requested only once.
    if ((root->reachedMenu && !root->canContinue) || MovedToNext) {
        loading = root->GoingToRace;
    } else if (!root->ReceivedMsgFromServer) {
        key = TextLN_Index::WAITING_FOR_SERVER;
    } else if (root->CurrentVersionIsOk) {
        if (root->GoingToRace) {
            if (Logo) Logo->SetActive(true);
            root->LoadRace();
        } else {
            if (Logo) Logo->SetActive(false);
            root->LoadMenu();
        }
        // The texts follow a frame later: in this frame key is still -1 and loading false, so
        // ShowKey clears the label.
        MovedToNext = true;
    } else {
        key = TextLN_Index::UPDATE_THE_GAME;
    }

    // The countdown stands still while an advert is open and ends once the next scene has been
    // requested.
    if (tryingToLoadAd && !root->showIA && !MovedToNext) {
        if (Logo) Logo->SetActive(false);
        // Rounded just as AdWaitText does it, so the text is rebuilt exactly when the printed
        // second changes.
        if (T_loading && !Shows(Showing::AdWait, std::lround(tryingToLoadAdTimer))) {
            if (blockedAd_.empty()) blockedAd_ = TextFor(*root, TextLN_Index::BlockedAd);
            AdWaitText(blockedAd_, tryingToLoadAdTimer, T_loading->text);
        }
        tryingToLoadAdTimer -= dt;
        if (tryingToLoadAdTimer <= 0.0f) {
            // Sets canContinue, so the move to the race comes in the next frame, as this frame's
            // choice of scene has already been made.
            root->RemoveAd();
            tryingToLoadAd = false;
        }
    } else if (loading) {
        updateLoading();
    } else {
        ShowKey(key);
    }
}
