// The course's segment shapes; see CourseShape.h.
#include "road/CourseShape.h"

#include <cmath>
#include <cstring>

using eng::Vec3;
namespace Vector3 = eng::Vector3;

// Reduces a road's edge pairs to centre waypoints and works out direction, frame, length, slope
// and bend for the gap after each one. None of this depends on anything but vertices and
// direction, so a registered table can stand in for CourseShapes. FindBakedShapes looks for such a
// table in g_baked, the state it shares with RegisterBakedShapes, so tables have to be registered
// before a course asks for them.
Vec3 SegmentDirection(Vec3 a, Vec3 b) { return Vector3::Normalize(b - a); }

float SegmentLength(Vec3 a, Vec3 b) { return Vector3::Distance(a, b); }

float SegmentIncline(Vec3 a, Vec3 b) {
    const float h = Vector3::Distance(Vec3(a.x, 0.0f, a.z), Vec3(b.x, 0.0f, b.z));
    // Two points straight above each other, or the same point twice, have no horizontal run to
    // divide by.
    if (h == 0.0f) return 0.0f;
    // A climb of 2 m over a 50 m run gives 4, the same drop gives -4.
    const float slope = 100.0f * std::fabs(a.y - b.y) / h;
    return a.y > b.y ? -slope : slope;
}

std::vector<Vec3> CourseWaypoints(std::span<const Vec3> vertices, bool reverse) {
    std::vector<Vec3> out;
    // Signed, so that n - 1 is -1 for an empty road and neither loop runs.
    const int n = static_cast<int>(vertices.size());
    out.reserve(static_cast<size_t>(n / 2));
    if (!reverse)
        for (int k = 0; k < n - 1; k += 2) out.push_back((vertices[k + 1] + vertices[k]) / 2.0f);
    else
        for (int k = n - 1; k >= 1; k -= 2) out.push_back((vertices[k - 1] + vertices[k]) / 2.0f);
    return out;
}

std::vector<SegmentShape> CourseShapes(std::span<const Vec3> waypoints) {
    // The size is unsigned: without the test, an empty course would wrap to a huge count.
    std::vector<SegmentShape> out(waypoints.empty() ? 0 : waypoints.size() - 1);
    for (size_t i = 0; i < out.size(); ++i) {
        SegmentShape& s = out[i];
        s.rfwd = SegmentDirection(waypoints[i], waypoints[i + 1]);
        // The frame a scene object gets when it looks along the road with the world up as hint.
        s.frame = eng::Quaternion::LookRotation(s.rfwd, Vector3::up);
        s.rUp = s.frame * Vector3::up;
        s.rRight = s.frame * Vector3::right;
        s.lgth = SegmentLength(waypoints[i], waypoints[i + 1]);
        s.incli = SegmentIncline(waypoints[i], waypoints[i + 1]);
    }
    // A second pass, because each bend needs the rfwd of the segment after it.
    for (size_t i = 0; i < out.size(); ++i) {
        const Vec3 next = i + 1 < out.size() ? out[i + 1].rfwd : Vec3(0.0f);
        const float b = Vector3::SignedAngle(out[i].rfwd, next, Vector3::up);
        out[i].bendTan = std::tan(b * eng::Mathf::Deg2Rad);
    }
    return out;
}

namespace {

struct BakedShapes {
    // Spans only point at the caller's arrays, so those must outlive the registration.
    std::span<const float> vertexFloats;
    bool reverse;
    std::span<const uint32_t> words;
};
std::vector<BakedShapes> g_baked;

}  // namespace

void RegisterBakedShapes(std::span<const float> vertexFloats, bool reverse, std::span<const uint32_t> words) {
    // Two vertices of three floats make one waypoint: 1200 floats are 200 waypoints, hence 199
    // segments and 3184 words.
    const size_t waypoints = vertexFloats.size() / 6;
    if (waypoints < 2 || words.size() != (waypoints - 1) * kSegmentShapeWords) return;  // not this road's
    // The same array registered again for the same direction replaces its entry.
    for (BakedShapes& b : g_baked)
        if (b.vertexFloats.data() == vertexFloats.data() && b.reverse == reverse) {
            b = {vertexFloats, reverse, words};
            return;
        }
    g_baked.push_back({vertexFloats, reverse, words});
}

const uint32_t* FindBakedShapes(std::span<const Vec3> vertices, bool reverse) {
    static_assert(sizeof(Vec3) == 3 * sizeof(float));
    for (const BakedShapes& b : g_baked)
        if (b.reverse == reverse && b.vertexFloats.size() == vertices.size() * 3 &&
            std::memcmp(b.vertexFloats.data(), vertices.data(), b.vertexFloats.size_bytes()) == 0)
            return b.words.data();
    return nullptr;
}
