// Profile rules (progression comes with its own work; these keep the game running meanwhile).
#include "progression/Profile.h"

#include "flow/GameRoot.h"
#include "progression/IOLocalGameData.h"

void Profile::AddXp(int adding) { xp += adding; }

int Profile::GetRaceXp(int, int) { return 0; }

void Profile::SwitchShouldShowAdAtNextRace() {
    ShouldShowAdAtNextRace = !ShouldShowAdAtNextRace;
    if (GameRoot* root = GameRoot::Instance(); root && root->IOLocalGameData) root->IOLocalGameData->SaveFile();
}
