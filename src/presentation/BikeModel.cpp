// BikeModel holds references only; the painters and the renderer read it.
#include "presentation/BikeModel.h"
