// Menu: the bike model shown in the menu, its rider and the shared arrow buttons.
#include <string>

#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "menu/MenuRace.h"
#include "menu/MenuTips.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/services/Analytics.h"
#include "progression/Profile.h"

namespace {

bool IsRiderPart(const std::string& name) {
    return name.size() >= 4 && (name.starts_with("Body") || name.starts_with("DEF."));
}

constexpr int kLiveries = 5;

// The livery whose model shows `colour`, chosen as the race chooses the player's team: a colour the
// server sent outside 1..5 (a database out of step) still shows a bike, team 1 below, team 5 above.
int ModelLivery(int colour) {
    return colour < 1 ? 1 : (colour > kLiveries ? kLiveries : colour);
}

template <class T>
T* PanelOn(const eng::Ref<eng::GameObject>& panel) {
    return panel ? panel->GetComponent<T>() : nullptr;
}

bool IsOpen(const eng::Ref<eng::GameObject>& screen) {
    return screen && screen->activeInHierarchy();
}

}  // namespace

void Menu::BikeModelHumanVisible(bool state, eng::Transform* objT) {
    if (!objT) return;
    if (IsRiderPart(objT->gameObject()->name)) objT->gameObject()->SetActive(state);
    for (eng::Transform* child : objT->children()) BikeModelHumanVisible(state, child);
}

void Menu::ReplaceBikeModel() {
    GameRoot* root = GameRoot::Instance();
    if (!root || !root->PlayerProfile) return;
    const int colour = root->PlayerProfile->rider_color;
    const int livery = ModelLivery(colour);
    if (livery != colour)
        eng::Log::Warning("Rider colour " + std::to_string(colour) +
                          " is outside 1 to 5; the menu shows team " + std::to_string(livery));
    const std::string path = "Baked/LP_Bike_Team" + std::to_string(livery);
    const eng::Template* tpl = eng::Resources::Load(path);
    if (!tpl) {
        eng::Log::Warning("Menu bike model " + path + " is missing; the current model stays");
        return;
    }
    eng::Vec3 position{0.0f};
    eng::Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    if (BikeModel) {
        position = BikeModel->transform()->position();
        rotation = BikeModel->transform()->rotation();
        eng::Destroy(BikeModel.get());
    }
    eng::GameObject* model = eng::Instantiate(tpl, position, rotation);
    BikeModel = model;
    if (S_Bike && S_Bike->activeInHierarchy()) BikeModelHumanVisible(false, model->transform());
}

void Menu::ShowProfileBikeModel() {
    ReplaceBikeModel();
}

void Menu::UpdateBikeModel() {
    ReplaceBikeModel();
    changedBikeColor = true;
}

// The two arrows serve the screen that is open: the races page through the catalogue, the tips
// turn their page, the player and bike screens change the livery (wrapping 5 -> 1 and 1 -> 5).
void Menu::NextBikeModel() {
    if (IsOpen(S_races)) {
        if (auto* races = PanelOn<::MenuRace>(MenuRace)) races->NextRace();
        return;
    }
    if (IsOpen(S_TIPS)) {
        if (auto* tips = PanelOn<::MenuTips>(MenuTips)) tips->NextTip();
        return;
    }
    GameRoot* root = GameRoot::Instance();
    if (!root || !root->PlayerProfile) return;
    int& colour = root->PlayerProfile->rider_color;
    // From the livery on view, so a colour out of range steps from what the player sees.
    colour = ModelLivery(colour) + 1 > kLiveries ? 1 : ModelLivery(colour) + 1;
    UpdateBikeModel();
    eng::Analytics::NewDesignEvent("SelectNextBike", 1.0f);
}

void Menu::PrevBikeModel() {
    if (IsOpen(S_races)) {
        if (auto* races = PanelOn<::MenuRace>(MenuRace)) races->PrevRace();
        return;
    }
    if (IsOpen(S_TIPS)) {
        if (auto* tips = PanelOn<::MenuTips>(MenuTips)) tips->PrevTip();
        return;
    }
    GameRoot* root = GameRoot::Instance();
    if (!root || !root->PlayerProfile) return;
    int& colour = root->PlayerProfile->rider_color;
    colour = ModelLivery(colour) - 1 <= 0 ? kLiveries : ModelLivery(colour) - 1;
    UpdateBikeModel();
    eng::Analytics::NewDesignEvent("SelectPrevBike", 1.0f);
}
