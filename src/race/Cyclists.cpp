// The peloton (filled in with the race).
#include "race/Cyclists.h"

void Cyclists::initCyclists() {}
void Cyclists::keepAddingCyclists() { C_ready = true; }
void Cyclists::updateCyclists(float) {}
void Cyclists::DestructCyclists() {}
