// The race summaries, and the two race roads as the build baked them from their generation.
#include "content/Roads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "road/CourseShape.h"

namespace content {

namespace {

// kPassVertices, kValleyVertices (x, y, z per vertex), kPassHints, kValleyHints, and the segment
// shapes k{Pass,Valley}{Forward,Reverse}Shapes.
#include "content/BakedRoads.inc"

}  // namespace

void RegisterBakedCourses() {
    RegisterBakedShapes(kPassVertices, false, kPassForwardShapes);
    RegisterBakedShapes(kPassVertices, true, kPassReverseShapes);
    RegisterBakedShapes(kValleyVertices, false, kValleyForwardShapes);
    RegisterBakedShapes(kValleyVertices, true, kValleyReverseShapes);
}

std::vector<glm::vec3> BuildRoadVertices(const std::string& sceneName) {
    auto edges = [](const float* xyz, std::size_t floats) {
        std::vector<glm::vec3> v(floats / 3);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
        return v;
    };
    if (sceneName == kPassSceneName) return edges(kPassVertices, std::size(kPassVertices));
    if (sceneName == kValleySceneName) return edges(kValleyVertices, std::size(kValleyVertices));
    return {};
}

std::vector<RoadSectionHint> BuildRoadHints(const std::string& sceneName) {
    if (sceneName == kPassSceneName) return {std::begin(kPassHints), std::end(kPassHints)};
    if (sceneName == kValleySceneName) return {std::begin(kValleyHints), std::end(kValleyHints)};
    return {};
}

namespace {

// The course as the waypoint builder derives it, in single precision like the game.
struct Course {
    std::vector<glm::vec3> wp;
    std::vector<float> dist;   // distance from the first waypoint, summed segment by segment
    std::vector<float> lgth;   // segment length, one fewer than waypoints
    std::vector<float> horiz;  // horizontal distance from the first waypoint
};

Course BuildCourse(const std::vector<glm::vec3>& v, bool reverse) {
    Course c;
    const std::size_t n = v.size();
    if (!reverse) {
        for (std::size_t k = 0; k + 1 < n; k += 2) c.wp.push_back((v[k + 1] + v[k]) / 2.0f);
    } else if (n >= 2) {
        for (std::size_t k = n - 1; k >= 1; k -= 2) {
            c.wp.push_back((v[k - 1] + v[k]) / 2.0f);
            if (k < 2) break;
        }
    }
    float d = 0.0f;
    float hd = 0.0f;
    for (std::size_t i = 0; i < c.wp.size(); ++i) {
        c.dist.push_back(d);
        c.horiz.push_back(hd);
        if (i + 1 == c.wp.size()) break;
        const glm::vec3 a = c.wp[i];
        const glm::vec3 b = c.wp[i + 1];
        const float l = glm::distance(a, b);
        c.lgth.push_back(l);
        d += l;
        hd += glm::distance(glm::vec2(a.x, a.z), glm::vec2(b.x, b.z));
    }
    return c;
}

// Slope from a to b in percent, as the course builder computes it.
float Incline(glm::vec3 a, glm::vec3 b) {
    const float h = glm::distance(glm::vec2(a.x, a.z), glm::vec2(b.x, b.z));
    if (h == 0.0f) return 0.0f;
    const float slope = 100.0f * std::abs(a.y - b.y) / h;
    return a.y > b.y ? -slope : slope;
}

// Index of the segment that holds distance x strictly inside, or -1.
int SegmentHolding(const Course& c, float x) {
    for (std::size_t i = 0; i < c.lgth.size(); ++i) {
        if (c.dist[i] < x && x < c.dist[i] + c.lgth[i]) return static_cast<int>(i);
    }
    return -1;
}

bool OnWaypoint(const Course& c, float x) {
    return std::find(c.dist.begin(), c.dist.end(), x) != c.dist.end();
}

// Position, height and horizontal distance at course distance x (clamped to the course).
struct CoursePoint {
    glm::vec3 pos;
    float horiz;
};

CoursePoint PointAt(const Course& c, float x) {
    if (c.lgth.empty() || x <= 0.0f) return {c.wp.empty() ? glm::vec3(0.0f) : c.wp.front(), 0.0f};
    auto it = std::upper_bound(c.dist.begin(), c.dist.end() - 1, x);
    const std::size_t i = static_cast<std::size_t>(it - c.dist.begin()) - 1;
    if (i >= c.lgth.size()) return {c.wp.back(), c.horiz.back()};
    const float t = c.lgth[i] > 0.0f ? std::min((x - c.dist[i]) / c.lgth[i], 1.0f) : 0.0f;
    return {c.wp[i] + (c.wp[i + 1] - c.wp[i]) * t, c.horiz[i] + (c.horiz[i + 1] - c.horiz[i]) * t};
}

}  // namespace

CourseSummary DescribeRace(const std::vector<glm::vec3>& vertices, float raceStart, float raceDist,
                           bool reverse) {
    const Course c = BuildCourse(vertices, reverse);
    CourseSummary r;
    r.waypointCount = static_cast<int>(c.wp.size());
    if (c.wp.empty()) return r;
    r.courseLengthM = c.dist.back();
    r.raceStartM = raceStart;
    r.raceFinishM = raceStart + raceDist;
    r.startOnCourse = SegmentHolding(c, r.raceStartM) >= 0;
    r.finishOnCourse = SegmentHolding(c, r.raceFinishM) >= 0;
    r.startOnWaypoint = OnWaypoint(c, r.raceStartM);
    r.finishOnWaypoint = OnWaypoint(c, r.raceFinishM);
    r.roomPastFinishM = r.courseLengthM - r.raceFinishM;

    const float from = std::clamp(r.raceStartM, 0.0f, r.courseLengthM);
    const float to = std::clamp(r.raceFinishM, from, r.courseLengthM);
    const CoursePoint start = PointAt(c, from);
    const CoursePoint finish = PointAt(c, to);
    r.startPos = start.pos;
    r.finishPos = finish.pos;
    r.startHeightM = start.pos.y;
    r.finishHeightM = finish.pos.y;

    // Walk the stretch as a polyline: the start point, the waypoints strictly inside, the finish.
    std::vector<CoursePoint> stretch{start};
    for (std::size_t i = 0; i < c.wp.size(); ++i) {
        if (c.dist[i] > from && c.dist[i] < to) stretch.push_back({c.wp[i], c.horiz[i]});
    }
    stretch.push_back(finish);

    r.minHeightM = r.maxHeightM = start.pos.y;
    for (std::size_t i = 1; i < stretch.size(); ++i) {
        const float dy = stretch[i].pos.y - stretch[i - 1].pos.y;
        if (dy > 0.0f)
            r.heightGainM += dy;
        else
            r.heightLossM -= dy;
        r.minHeightM = std::min(r.minHeightM, stretch[i].pos.y);
        r.maxHeightM = std::max(r.maxHeightM, stretch[i].pos.y);
    }

    // Steepest segments: every segment that overlaps the stretch, by the builder's slope.
    for (std::size_t i = 0; i < c.lgth.size(); ++i) {
        if (c.dist[i] + c.lgth[i] <= from || c.dist[i] >= to) continue;
        const float g = Incline(c.wp[i], c.wp[i + 1]);
        r.maxUphillPct = std::max(r.maxUphillPct, g);
        r.maxDownhillPct = std::min(r.maxDownhillPct, g);
    }

    // Steepest 20 m: windows starting at every waypoint of the stretch (and at the start).
    constexpr float kWindowM = 20.0f;
    auto window = [&](float x0) {
        if (x0 + kWindowM > to) return;
        const CoursePoint a = PointAt(c, x0);
        const CoursePoint b = PointAt(c, x0 + kWindowM);
        const float run = b.horiz - a.horiz;
        if (run <= 0.0f) return;
        const float g = 100.0f * (b.pos.y - a.pos.y) / run;
        r.maxUphill20mPct = std::max(r.maxUphill20mPct, g);
        r.maxDownhill20mPct = std::min(r.maxDownhill20mPct, g);
    };
    window(from);
    for (std::size_t i = 0; i < c.dist.size(); ++i) {
        if (c.dist[i] > from) window(c.dist[i]);
    }
    return r;
}

}  // namespace content
