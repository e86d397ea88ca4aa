// Menu: the menu scene's controller: the slide between the main menu and a panel's screen, the header,
// the popup, the name box, the not-connected banner, the background light and the race-records request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Render.h"
#include "platform/ui/UI.h"

// The menu's references into its scene, each filled from the scene's table by the object of the same
// name (the object itself for eng::GameObject, else that object's component of the type). One list so
// that the table's check can see every one of them.
#define MENU_REFERENCES(X)                                                                              \
    X(eng::GameObject, MenuPlayer) X(eng::GameObject, MenuBike) X(eng::GameObject, MenuAccount)         \
    X(eng::GameObject, MenuRace) X(eng::GameObject, MenuResult) X(eng::GameObject, MenuChampionship)    \
    X(eng::GameObject, MenuTips)                                                                        \
    X(eng::RectTransform, AllPanel) X(eng::RectTransform, Canvas)                                       \
    X(eng::GameObject, S_menu) X(eng::GameObject, S_player) X(eng::GameObject, S_Bike)                  \
    X(eng::GameObject, S_races) X(eng::GameObject, S_Result) X(eng::GameObject, S_championship)         \
    X(eng::GameObject, S_Account) X(eng::GameObject, S_TIPS) X(eng::GameObject, S_Loading)              \
    X(eng::Text, M_Player) X(eng::Text, M_Bike) X(eng::Text, M_Race) X(eng::Text, M_OnlineRace)         \
    X(eng::Text, M_Account) X(eng::Text, M_Championship)                                                \
    X(eng::Button, MenuBtn) X(eng::GameObject, Button_Multiplayer) X(eng::GameObject, Skills_light)     \
    X(eng::Text, T_NAMETITLE) X(eng::Text, pName) X(eng::Text, T_LVL) X(eng::Text, T_LVLVAL)            \
    X(eng::Text, T_EXP) X(eng::Text, T_EXPVAL) X(eng::Text, T_race) X(eng::Text, nbRace)                \
    X(eng::Text, T_Tips)                                                                                \
    X(eng::GameObject, S_popup) X(eng::Text, T_popupTitle) X(eng::Text, T_popupMsg)                     \
    X(eng::Text, T_popupCount) X(eng::Button, B_close_popup)                                            \
    X(eng::GameObject, Panel_ChangeName) X(eng::InputField, InputF_Name) X(eng::Button, B_Validate_Name) \
    X(eng::Button, B_Cancel_Name)                                                                       \
    X(eng::GameObject, ConnectionPanel) X(eng::Text, T_Notconnected)                                    \
    X(eng::GameObject, Lights) X(eng::Image, BG1) X(eng::Image, BG2)                                    \
    X(eng::GameObject, BikeModel) X(eng::Camera, PlayerCam) X(eng::Camera, BikeCam)                     \
    X(eng::Button, B_nextBike) X(eng::Button, B_prevBike)

class Menu : public eng::Component {
public:
#define MENU_DECLARE_REFERENCE(T, name) eng::Ref<T> name;
    MENU_REFERENCES(MENU_DECLARE_REFERENCE)
#undef MENU_DECLARE_REFERENCE

    // Calls `visit(name, isSet)` for every reference field (the table's check lists the unset ones).
    template <class F>
    void ForEachReference(F&& visit) const {
#define MENU_VISIT_REFERENCE(T, name) visit(std::string_view(#name), static_cast<bool>(name));
        MENU_REFERENCES(MENU_VISIT_REFERENCE)
#undef MENU_VISIT_REFERENCE
    }

    bool isMenuOn = false;  // true: a panel's screen is on view or sliding into view

    // [SECTION] Operations of the shell
    // Not-connected banner: shown after a failed request, hidden after any reply.
    virtual void NoNetwork();
    virtual void NetworkOn();
    // Opens the popup box; manualClose shows a close button; it closes by itself after lifeSec s
    // (a closable popup of 0 s stays for 1,000,000 s).
    virtual void ShowPopup(const std::string& title, const std::string& msg, bool manualClose, int lifeSec);
    void ClosePopup();
    // Header refresh (name, level, experience, races, skill marker).
    virtual void updateVal();

    virtual void ToggleMenu();
    void ToggleMenuIfOnView();
    void SwipeUp();
    void SwipeDown();

    void TogglePanelName();
    void Validate_Name();
    void Cancel_Name();

    void RefreshRaceRecordData();

    void ShowMenuPlayer();
    void ShowMenuBike();
    void ShowMenuRaces();
    void ShowResult();
    void ShowMenuChampionship();
    void ShowMenuAccount();
    void ShowTips();

    // Panel refreshes, each asking its panel component to update.
    virtual void UpdateValMenuPlayer();
    virtual void UpdateValMenuAccount();
    virtual void UpdateValMenuRace();
    virtual void UpdateValMenuChampionship();

    // [SECTION] The menu's bike model (MenuBikeModel.cpp)
    void NextBikeModel();
    void PrevBikeModel();
    // Rebuilds the menu's bike model in the profile's livery (after a colour change).
    virtual void UpdateBikeModel();
    // Shows or hides the rider of a model: every object below objT named "Body..." or "DEF...".
    void BikeModelHumanVisible(bool state, eng::Transform* objT);
    // The rider colour was changed in this menu scene; every later toggle sends it to the server.
    void MarkBikeColorChanged() { changedBikeColor = true; }

    // The popup or the name box is open: presses belong to it, not to the slide underneath.
    bool ModalOpen() const;

    // Escape, the keyboard's back button: closes the popup or the name box, else leaves a panel for
    // the main menu, else quits the game.
    void Back();

    void Start() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    void InitPanels();
    void HideS_Panels();
    void movingBackgroundLights();
    void Slide(float dt);
    void ShowBikeStage();
    void SetArrowButtons(bool active, bool interactable);
    void RefreshPanel(eng::GameObject* panel);
    float CanvasHeight() const;  // H: the canvas height in world units
    // Replaces the scene's placeholder BikeModel by the model of the profile's livery.
    void ShowProfileBikeModel();
    // Steps shared by the first model and a colour change: replace, place, hide the rider on S_Bike.
    void ReplaceBikeModel();

    bool PanelsInitialized = false;
    bool popupVisible = false;
    float popupLife = 0.0f;               // s
    float refreshRaceRecordTimer = 2.0f;  // s
    float LightsDecY = 0.0f;
    float LightDecDir = -1.0f;
    bool changedBikeColor = false;
};
