// The menu's 3D backdrop: its road, scenery camera and riders, and the bike model's stage.
#pragma once

#include <vector>

#include "content/Roads.h"
#include "content/menu/MenuTable.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Render.h"

namespace content::menu {

// The camera moves one cross-section a rendered frame, so the spacing sets the scenery's speed:
// 0.16 m a frame is about 35 km/h at 60 frames a second, and the road loops every 25 s.
inline constexpr int kMenuRoadSections = 1500;
inline constexpr float kMenuRoadSpacingM = 0.16f;
inline constexpr int kSceneryRiders = 4;
inline constexpr eng::Vec3 kBikeStage{0.0f, -2000.0f, 0.0f};
// Where the bike model shows on the player and bike screens: a band under the header.
inline constexpr eng::ViewportRect kBikeViewport{0.0f, 0.56f, 1.0f, 0.3f};

// Edge pairs: vertex 2k the left edge and 2k+1 the right edge of cross-section k.
std::vector<eng::Vec3> MenuRoadVertices();

// Fills the table's 3D rows (MenuRoad, MenuCamera, SceneryRiders, BikeModel, PlayerCam, BikeCam).
void BuildMenuScenery(const Built& b);

}  // namespace content::menu
