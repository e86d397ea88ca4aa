// Menu: the bike model shown in the menu, its rider and the shared arrow buttons.
#include <string>

#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/services/Analytics.h"
#include "progression/Profile.h"

namespace {

bool IsRiderPart(const std::string& name) {
    return name.size() >= 4 && (name.starts_with("Body") || name.starts_with("DEF."));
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
    const std::string path = "Baked/LP_Bike_Team" + std::to_string(root->PlayerProfile->rider_color);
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

void Menu::ShowProfileBikeModel() { ReplaceBikeModel(); }

void Menu::UpdateBikeModel() {
    ReplaceBikeModel();
    changedBikeColor = true;
}

// The player and bike screens change the livery, wrapping 5 -> 1 and 1 -> 5.
void Menu::NextBikeModel() {
    GameRoot* root = GameRoot::Instance();
    if (!root || !root->PlayerProfile) return;
    int& colour = root->PlayerProfile->rider_color;
    colour = colour + 1 > 5 ? 1 : colour + 1;
    UpdateBikeModel();
    eng::Analytics::NewDesignEvent("SelectNextBike", 1.0f);
}

void Menu::PrevBikeModel() {
    GameRoot* root = GameRoot::Instance();
    if (!root || !root->PlayerProfile) return;
    int& colour = root->PlayerProfile->rider_color;
    colour = colour - 1 <= 0 ? 5 : colour - 1;
    UpdateBikeModel();
    eng::Analytics::NewDesignEvent("SelectPrevBike", 1.0f);
}
