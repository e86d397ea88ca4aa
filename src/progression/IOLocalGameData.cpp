// Save files (the format comes with its own work).
#include "progression/IOLocalGameData.h"

void IOLocalGameData::LoadFile() {}
void IOLocalGameData::SaveFile() {}
