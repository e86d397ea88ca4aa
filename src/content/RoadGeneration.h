// The race roads worked out from their designs: what the build bakes into BuildRoadVertices and
// BuildRoadHints (content/Roads.h). The same on every platform: plain math only, no random source.
#pragma once

#include <string>
#include <vector>

#include "content/Roads.h"

namespace content {

std::vector<glm::vec3> GenerateRoadVertices(const std::string& sceneName);
std::vector<RoadSectionHint> GenerateRoadHints(const std::string& sceneName);

}  // namespace content
