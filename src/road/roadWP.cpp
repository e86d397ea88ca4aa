// The course builder (filled in with the race).
#include "road/roadWP.h"

void roadWP::DestroyRwps() {}
