// Menu: the fixed tick, the slide, the header, the popup, the name box and the seven show operations.
#include "menu/Menu.h"

#include <cmath>

#include "flow/GameRoot.h"
#include "menu/MenuPanel.h"
#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "platform/io/Log.h"
#include "platform/services/Analytics.h"
#include "progression/MenuChampionship.h"
#include "progression/Profile.h"
#include "server/KZRAPI.h"
#include "text/TextLN.h"
#include "text/TextLanguage.h"

namespace {

using K = TextLN_Index;

constexpr float kSlideSpeed = 4000.0f;       // world units (reference pixels) a second
constexpr float kRaceRecordPeriod = 300.0f;  // s between race-records requests
constexpr float kNoCountFrom = 15.0f;        // s: a longer life shows no count
constexpr float kOpenPopupLife = 1000000.0f;  // s: a closable popup asked for 0 s

// Gives an empty string while the root object or its text tables are missing, so a label set from
// it goes blank.
std::string TextFor(int key) {
    GameRoot* root = GameRoot::Instance();
    return root && root->TL ? root->TL->getTextFor(key) : std::string();
}

// Scene references may be unset; this helper and the ones below skip a null one, so callers
// needn't test each label or panel.
void SetText(const eng::Ref<eng::Text>& label, const std::string& text) {
    if (label) label->text = text;
}

void SetActive(const eng::Ref<eng::GameObject>& go, bool active) {
    if (go) go->SetActive(active);
}

template <class C>
void SetObjectActive(const eng::Ref<C>& c, bool active) {
    if (c) c->gameObject()->SetActive(active);
}

bool ActiveInHierarchy(const eng::Ref<eng::GameObject>& go) { return go && go->activeInHierarchy(); }

void Design(const char* event) { eng::Analytics::NewDesignEvent(event, 1.0f); }

// World position of a rect: the canvas stands at (540, 960) with scale 1, so one unit is one
// reference pixel whatever the window's size.
eng::Vec3 WorldPosition(eng::RectTransform* rt) { return rt->position(); }
void SetWorldPosition(eng::RectTransform* rt, eng::Vec3 p) { rt->SetPosition(p); }

// Null when the object is unset or has no RectTransform, so callers must test the result.
eng::RectTransform* RectOf(const eng::Ref<eng::GameObject>& go) {
    return go ? go->GetComponent<eng::RectTransform>() : nullptr;
}

}  // namespace

// [SECTION] Start and the fixed tick
void Menu::Start() {
    // Registers this menu with the root object, through which other code reaches it; OnDestroy
    // takes the entry back.
    if (GameRoot* root = GameRoot::Instance()) {
        root->GameMenu = this;
        root->reachedMenu = true;
    }
    ShowProfileBikeModel();
}

void Menu::OnDestroy() {
    // During quit the lookup would log a warning and return null, so it is left out.
    GameRoot* root = GameRoot::applicationIsQuitting ? nullptr : GameRoot::Instance();
    // Clears the entry only if it still names this menu; a newer menu may have registered before
    // the old one was destroyed.
    if (root && root->GameMenu.get() == this) root->GameMenu = nullptr;
}

// The order matters: the panels are laid out before a finished race opens one of them, and Slide
// and ShowBikeStage run last so that they act on a toggle made in the same tick.
void Menu::FixedUpdate() {
    GameRoot* root = GameRoot::Instance();
    if (!root) return;
    const float dt = eng::Time::deltaTime();

    // The flag is cleared here, so one level-up request opens one popup, which lasts 10 s unless
    // closed earlier.
    if (root->shouldShowLVLUPpopup) {
        ShowPopup(TextFor(K::LVLUP_TITLE), TextFor(K::LVLUP_MSG), true, 10);
        root->shouldShowLVLUPpopup = false;
    }
    SetActive(Button_Multiplayer, root->showMultiplayerButton);

    refreshRaceRecordTimer -= dt;
    if (refreshRaceRecordTimer <= 0.0f) RefreshRaceRecordData();

    if (popupVisible) {
        popupLife -= dt;
        const bool counting = popupLife > 0.0f && popupLife < kNoCountFrom;
        // Rounded down plus one, so the count goes from the full number to 1 without showing 0:
        // 9.4 s left shows "10" and 0.3 s shows "1". From kNoCountFrom up the label is empty.
        SetText(T_popupCount, counting ? std::to_string(static_cast<int>(std::floor(popupLife)) + 1) : "");
        if (popupLife <= 0.0f) ClosePopup();
    }

    // Done once per menu, on the first tick that finds the root object.
    if (!PanelsInitialized) {
        InitPanels();
        PanelsInitialized = true;
    }
    movingBackgroundLights();

    // Set when a race is over and consumed here. A championship stage returns to the championship
    // screen, any other race to the result screen.
    if (root->RaceEnded) {
        if (root->RaceFromChampionship)
            ShowMenuChampionship();
        else
            ShowResult();
        root->RaceEnded = false;
    }
    Slide(dt);
    ShowBikeStage();
}

// The bike model's cameras draw only behind the two screens that show it, so the bike is not seen
// through the main menu or another panel (their show operations pick which of the two is on).
void Menu::ShowBikeStage() {
    const bool onView = isMenuOn && ((S_player && S_player->activeSelf()) || (S_Bike && S_Bike->activeSelf()));
    // The cameras' objects are switched only on a change. Which of the two cameras renders is
    // decided by their enabled flags, set in ShowMenuPlayer and ShowMenuBike.
    for (const eng::Ref<eng::Camera>* cam : {&PlayerCam, &BikeCam})
        if (*cam && (*cam)->gameObject()->activeSelf() != onView) (*cam)->gameObject()->SetActive(onView);
}

bool Menu::ModalOpen() const { return popupVisible || ActiveInHierarchy(Panel_ChangeName); }

// Each press undoes one layer: the popup, then the name box, then the open panel. Only on the bare
// main menu does it quit.
void Menu::Back() {
    if (popupVisible) {
        ClosePopup();
    } else if (ActiveInHierarchy(Panel_ChangeName)) {
        TogglePanelName();
    } else if (isMenuOn) {
        ToggleMenuIfOnView();
    } else {
        eng::Log::Info("Back on the main menu: quitting");
        eng::Engine::RequestQuit();
    }
}

void Menu::RefreshRaceRecordData() {
    GameRoot* root = GameRoot::Instance();
    if (root && root->KzrApi && root->PlayerProfile)
        root->KzrApi->AddRequest(root->KzrApi->srvurl + "JSON/getRacesLocalRecord/" +
                                 root->PlayerProfile->UserKey);
    // Restarted even when no request could be made, so the next try comes a full period later.
    refreshRaceRecordTimer = kRaceRecordPeriod;
}

// [SECTION] Layout and the slide
void Menu::InitPanels() {
    GameRoot* root = GameRoot::Instance();
    if (!root) return;
    // Measured once and kept in the root object, so a later menu reuses the first measurement
    // instead of reading its own canvas.
    if (!root->PortraitRectTransformReady && Canvas) {
        root->Portrait_offsetMin = Canvas->offsetMin;
        root->Portrait_offsetMax = Canvas->offsetMax;
        root->Portrait_position = WorldPosition(Canvas.get());
        root->Portrait_sizeDelta_y = Canvas->sizeDelta().y;
        root->Portrait_localScale_y = Canvas->localScale().y;
        root->PortraitRectTransformReady = true;
    }
    UpdateValMenuPlayer();

    // The world position is set after the offsets, so it has the last word on where the rect
    // stands.
    auto layOut = [root](eng::RectTransform* rt) {
        if (!rt) return;
        rt->offsetMin = root->Portrait_offsetMin;
        rt->offsetMax = root->Portrait_offsetMax;
        SetWorldPosition(rt, root->Portrait_position);
    };
    layOut(AllPanel.get());
    for (const eng::Ref<eng::GameObject>* s :
         {&S_Loading, &S_TIPS, &S_Bike, &S_player, &S_races, &S_Result, &S_championship, &S_menu})
        layOut(RectOf(*s));
    // The main menu goes one canvas height below the panels, the distance by which Slide lifts
    // AllPanel. It must follow the loop above, which puts S_menu at the common position.
    if (eng::RectTransform* menuRect = RectOf(S_menu))
        SetWorldPosition(menuRect, WorldPosition(menuRect) - eng::Vec3(0.0f, CanvasHeight(), 0.0f));
    layOut(RectOf(S_Account));

    SetText(M_Player, TextFor(K::PLAYER));
    SetText(M_Bike, TextFor(K::BIKE));
    SetText(M_Race, TextFor(K::RACES));
    SetText(M_OnlineRace, TextFor(K::ONLINE_RACES));
    SetText(M_Account, TextFor(K::ACCOUNT));
    SetText(M_Championship, TextFor(K::CHAMPIONSHIP));
    updateVal();
}

// Height in world units, from the measurements InitPanels stores; it means nothing before they are
// taken.
float Menu::CanvasHeight() const {
    const GameRoot* root = GameRoot::Instance();
    return root ? root->Portrait_sizeDelta_y * root->Portrait_localScale_y : 0.0f;
}

// Moves AllPanel towards y0 while a panel is wanted, and up to `top` while the main menu is. With
// a canvas 1920 high centred at 960, `top` is 2880; the way of 1920 units takes 0.48 s at
// kSlideSpeed.
void Menu::Slide(float dt) {
    const GameRoot* root = GameRoot::Instance();
    if (!AllPanel || !root) return;
    const float y0 = root->Portrait_position.y;
    const float top = 1.5f * CanvasHeight();
    const eng::Vec3 step(0.0f, kSlideSpeed * dt, 0.0f);
    eng::Vec3 p = WorldPosition(AllPanel.get());
    if (isMenuOn) {
        if (p.y > y0) {
            p -= step;
            SetObjectActive(MenuBtn, true);
        }
        // Tested again after the step, so an overshoot ends exactly on the target: from 1000 a
        // step of 80 gives 920, which is set back to 960. The upward branch does the same at
        // `top`.
        if (p.y < y0) {
            p.y = y0;
            SetObjectActive(MenuBtn, true);
        }
    } else {
        if (p.y < top) {
            SetObjectActive(MenuBtn, false);
            p += step;
        }
        if (p.y > top) {
            p.y = top;
            SetObjectActive(MenuBtn, false);
        }
    }
    SetWorldPosition(AllPanel.get(), p);
}

// Lets the lights drift up and down. LightsDecY is the offset so far; past 50 either way a new
// random speed of the opposite sign is drawn, and again on each tick until the offset is back
// within the limits. The step is per tick and not scaled by time.
void Menu::movingBackgroundLights() {
    if (LightsDecY < -50.0f)
        LightDecDir = eng::Random::Range(0.2f, 1.0f);
    else if (LightsDecY > 50.0f)
        LightDecDir = eng::Random::Range(-1.0f, -0.2f);
    LightsDecY += LightDecDir;
    // The sign is reversed, so the lights move down while LightsDecY grows.
    if (eng::RectTransform* rt = RectOf(Lights))
        SetWorldPosition(rt, WorldPosition(rt) + eng::Vec3(0.0f, -LightDecDir, 0.0f));
}

// [SECTION] Toggling between the main menu and a panel
void Menu::ToggleMenu() {
    updateVal();
    GameRoot* root = GameRoot::Instance();
    // A changed bike colour is sent to the server as the view toggles, with the user's key and the
    // colour taken from the profile.
    if (changedBikeColor && root && root->KzrApi && root->PlayerProfile)
        root->KzrApi->AddRequest(root->KzrApi->srvurl + "JSON/updateBikeColor/" + root->PlayerProfile->UserKey +
                                 "/" + std::to_string(root->PlayerProfile->rider_color));
    // True means that a panel is on view, false that the main menu is.
    isMenuOn = !isMenuOn;
}

void Menu::ToggleMenuIfOnView() {
    eng::Log::Info(std::string("ToggleMenu State is:") + (isMenuOn ? "True" : "False"));
    if (isMenuOn) ToggleMenu();
}

void Menu::SwipeDown() {
    eng::Log::Info("SwipeDown");
    if (isMenuOn) {
        ToggleMenu();
        Design("SwipeDownMenu");
    }
}

void Menu::SwipeUp() {
    eng::Log::Info("SwipeUp");
    // The last panel shown is still active above the main menu, so swiping up brings that one
    // back.
    if (!isMenuOn) {
        ToggleMenu();
        Design("SwipeUpMenu");
    }
}

// [SECTION] Banner, popup, header, name box
void Menu::NoNetwork() {
    SetActive(ConnectionPanel, true);
    SetText(T_Notconnected, TextFor(K::NOT_CONNECTED));
}

void Menu::NetworkOn() { SetActive(ConnectionPanel, false); }

// Shows one popup at a time: a second call overwrites the texts and the time of the first. A life
// of 0 means "until closed" with a close button, but without one the popup goes at the next tick.
void Menu::ShowPopup(const std::string& title, const std::string& msg, bool manualClose, int lifeSec) {
    SetText(T_popupTitle, title);
    SetText(T_popupMsg, msg);
    SetObjectActive(B_close_popup, manualClose);
    popupLife = (manualClose && lifeSec == 0) ? kOpenPopupLife : static_cast<float>(lifeSec);
    popupVisible = true;
    SetActive(S_popup, true);
}

void Menu::ClosePopup() {
    // FixedUpdate counts popupLife down only while this is set, so the remaining time needs no
    // reset.
    popupVisible = false;
    SetActive(S_popup, false);
}

// Fills the header from the profile; without one the labels keep what they had. The experience
// reads as points held and points for the next level, such as "120 / 500".
void Menu::updateVal() {
    GameRoot* root = GameRoot::Instance();
    Profile* p = root ? root->PlayerProfile.get() : nullptr;
    if (!p) return;
    SetActive(Skills_light, p->skill_avail > 0);
    SetText(T_NAMETITLE, "." + TextFor(K::NAME));
    SetText(pName, p->uName);
    SetText(T_LVL, "." + TextFor(K::LVL));
    SetText(T_EXP, "." + TextFor(K::EXP));
    SetText(T_LVLVAL, std::to_string(p->lvl));
    SetText(T_EXPVAL, std::to_string(p->xp) + " / " + std::to_string(p->GetNextLevelExp()));
    SetText(T_race, "." + TextFor(K::RACES) + ":");
    SetText(nbRace, std::to_string(p->nb_races));
    SetText(T_Tips, TextFor(K::TIPS_TIPS));
}

void Menu::TogglePanelName() {
    if (ActiveInHierarchy(Panel_ChangeName)) {
        SetActive(Panel_ChangeName, false);
        return;
    }
    SetActive(Panel_ChangeName, true);
    GameRoot* root = GameRoot::Instance();
    // Filled from the profile at every opening, so text left from a cancelled edit doesn't come
    // back.
    if (InputF_Name && root && root->PlayerProfile) InputF_Name->SetText(root->PlayerProfile->uName);
    Design("ChangeName");
}

// Passes the typed name to the profile before updateVal, so that the header shows what the profile
// now holds. It closes the box by toggling, so it must be called with the box open, as must
// Cancel_Name.
void Menu::Validate_Name() {
    GameRoot* root = GameRoot::Instance();
    if (root && root->PlayerProfile && InputF_Name) root->PlayerProfile->UpgradeName(InputF_Name->text());
    TogglePanelName();
    updateVal();
}

void Menu::Cancel_Name() { TogglePanelName(); }

// [SECTION] Showing a panel
void Menu::SetArrowButtons(bool active, bool interactable) {
    for (const eng::Ref<eng::Button>* b : {&B_nextBike, &B_prevBike}) {
        if (!*b) continue;
        (*b)->gameObject()->SetActive(active);
        // False leaves the flag as it is; it doesn't disable the buttons.
        if (interactable) (*b)->interactable = true;
    }
}

// Clears the stage for the next panel. It also hides the arrow buttons, so a screen that uses them
// must call SetArrowButtons afterwards. S_menu isn't in the list, as it is the main menu itself.
void Menu::HideS_Panels() {
    for (const eng::Ref<eng::GameObject>* s : {&S_Bike, &S_player, &S_races, &S_Account, &S_Result, &S_championship})
        SetActive(*s, false);
    SetArrowButtons(false, true);
    SetActive(S_Loading, false);
    SetActive(S_TIPS, false);
}

// The panel's components of the shell's interface; the championship's rules first, when they are a
// component of their own (they load the championship and pay its experience).
void Menu::RefreshPanel(eng::GameObject* panel) {
    // The cast keeps rules that are also a MenuPanel from being updated twice, since the loop
    // below reaches those.
    if (!panel) return;
    if (auto* rules = panel->GetComponent<::MenuChampionship>(); rules && !dynamic_cast<MenuPanel*>(rules))
        rules->updateVal();
    for (const auto& c : panel->components())
        if (auto* p = dynamic_cast<MenuPanel*>(c.get()); p && !p->IsDestroyed()) p->updateVal();
}

void Menu::UpdateValMenuPlayer() { RefreshPanel(MenuPlayer.get()); }
void Menu::UpdateValMenuAccount() { RefreshPanel(MenuAccount.get()); }
void Menu::UpdateValMenuRace() { RefreshPanel(MenuRace.get()); }
void Menu::UpdateValMenuChampionship() { RefreshPanel(MenuChampionship.get()); }

void Menu::ShowMenuPlayer() {
    if (BikeModel) BikeModelHumanVisible(true, BikeModel->transform());
    RefreshPanel(MenuPlayer.get());
    // The other camera is turned off before this one is turned on, so the two aren't enabled
    // together.
    if (BikeCam) BikeCam->enabled = false;
    if (PlayerCam) PlayerCam->enabled = true;
    HideS_Panels();
    SetActive(S_player, true);
    SetArrowButtons(true, false);
    // This flips the view rather than setting it, so the show operations expect the main menu to
    // be on view. Called with a panel already open, they would slide it away.
    ToggleMenu();
    Design("ShowMenuPlayer");
}

void Menu::ShowMenuBike() {
    // Hides the rider, which ShowMenuPlayer makes visible again on the same model, so each of the
    // two must set it.
    if (BikeModel) BikeModelHumanVisible(false, BikeModel->transform());
    RefreshPanel(MenuBike.get());
    if (PlayerCam) PlayerCam->enabled = false;
    if (BikeCam) BikeCam->enabled = true;
    HideS_Panels();
    SetActive(S_Bike, true);
    SetArrowButtons(true, false);
    ToggleMenu();
    Design("ShowMenuBike");
}

void Menu::ShowMenuRaces() {
    HideS_Panels();
    // Refreshed after HideS_Panels, so whatever the refresh switches on isn't hidden again.
    UpdateValMenuRace();
    SetArrowButtons(true, true);
    SetActive(S_races, true);
    ToggleMenu();
    Design("ShowMenuRace");
}

void Menu::ShowResult() {
    GameRoot* root = GameRoot::Instance();
    // The position and the time text come from the root object, where StopRaceTimer left the time
    // already formatted. Without a MenuResultPanel the screen still opens, but with its old
    // values.
    if (auto* result = MenuResult ? MenuResult->GetComponent<MenuResultPanel>() : nullptr; result && root)
        result->UpdatePosAndTime(root->RaceResultPos, root->RaceResultTpos, root->RaceResultTime);
    HideS_Panels();
    SetActive(S_Result, true);
    ToggleMenu();
    Design("ShowRaceResults");
}

void Menu::ShowMenuChampionship() {
    HideS_Panels();
    UpdateValMenuChampionship();
    SetActive(S_championship, true);
    ToggleMenu();
    Design("ShowMenuRace");
}

void Menu::ShowMenuAccount() {
    RefreshPanel(MenuAccount.get());
    // The arrow buttons stay hidden on this screen, as nothing turns them back on after this call.
    HideS_Panels();
    SetActive(S_Account, true);
    ToggleMenu();
    Design("ShowMenuAccount");
}

void Menu::ShowTips() {
    RefreshPanel(MenuTips.get());
    HideS_Panels();
    // The tips use the same two arrow buttons as the bike, player and race screens.
    SetArrowButtons(true, false);
    SetActive(S_TIPS, true);
    ToggleMenu();
    Design("ShowTips");
}
