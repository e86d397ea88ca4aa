// Menu: placeholders for the menu shell; each is the menu's to fill.
#include "menu/Menu.h"

void Menu::NoNetwork() {}

void Menu::NetworkOn() {}

void Menu::ShowPopup(const std::string&, const std::string&, bool, int) {}

void Menu::updateVal() {}

void Menu::UpdateValMenuPlayer() {}

void Menu::UpdateValMenuAccount() {}

void Menu::UpdateValMenuRace() {}

void Menu::UpdateBikeModel() {}

void Menu::ToggleMenu() {}
