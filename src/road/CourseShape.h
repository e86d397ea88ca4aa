// The shape of a course's segments: what depends on the road's vertices and direction alone, so that
// the build can work it out once for the game's own roads (tools/BakeRoads.cpp) and a race only copies
// it. Depends on GLM and the engine's math helpers only, so that the build tool compiles it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "platform/core/MathUtil.h"

// One segment, from waypoint i to i + 1. Plain floats throughout (16 words, no padding), so that
// the build writes it as bit patterns and a race copies them back.
struct SegmentShape {
    eng::Vec3 rfwd{0.0f};  // unit direction to the next waypoint
    eng::Vec3 rUp{0.0f};   // the road frame
    eng::Vec3 rRight{0.0f};
    float lgth = 0.0f;   // m to the next waypoint
    float incli = 0.0f;  // slope in percent, positive uphill
    eng::Quat frame{1.0f, 0.0f, 0.0f, 0.0f};  // the road frame as a rotation: forward rfwd, up rUp
    float bendTan = 0.0f;  // tangent of the bend to the next segment's rfwd, positive to the right
};
inline constexpr size_t kSegmentShapeWords = 16;
static_assert(sizeof(SegmentShape) == kSegmentShapeWords * sizeof(uint32_t) &&
              std::is_trivially_copyable_v<SegmentShape>);

// The waypoints of a road's vertices (edge pairs along the road): the middles of the pairs, from the
// last pair for a reverse course.
std::vector<eng::Vec3> CourseWaypoints(std::span<const eng::Vec3> vertices, bool reverse);

// One shape per segment (a waypoint fewer). The last segment's bend is to a waypoint without a
// direction, as the course's last waypoint has none.
std::vector<SegmentShape> CourseShapes(std::span<const eng::Vec3> waypoints);

// The segment measures the course is made of.
eng::Vec3 SegmentDirection(eng::Vec3 a, eng::Vec3 b);
float SegmentLength(eng::Vec3 a, eng::Vec3 b);
float SegmentIncline(eng::Vec3 a, eng::Vec3 b);

// Shapes the build worked out for a road's vertices (x, y, z floats) in one direction: SegmentShape
// words, one segment after the other. The game registers its roads at start; FindBakedShapes gives
// the words for these very vertices (bit for bit) and direction, null for any other.
void RegisterBakedShapes(std::span<const float> vertexFloats, bool reverse, std::span<const uint32_t> words);
const uint32_t* FindBakedShapes(std::span<const eng::Vec3> vertices, bool reverse);
