// Standings: the orders of a championship's participants and the player's place in them.
#pragma once

#include "progression/SaveData.h"

// By total time, ascending; equal times keep their order, times that are not a number go last.
void SortPlayersByTime(LocalChampionship& c);
// By participant id, the order the peloton uses during a stage.
void SortPlayersById(LocalChampionship& c);
// Whether a total time can be shown as minutes:seconds:hundredths: finite, and its minutes within the
// integer range. A damaged or hand-edited cmp.dat can hold anything.
bool IsShowableTime(float seconds);
// 1 + the list position of the player (pId 0) in the current order; 0 when absent.
int PlayerPlace(const LocalChampionship& c);
