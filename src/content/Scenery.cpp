// Road surface, terrain, sky and roadside scenery of the race scenes.
#include "content/Scenery.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <thread>

#include "content/MeshKit.h"
#include "content/Roads.h"
#include "flow/GameRoot.h"
#include "flow/RaceRoot.h"
#include "platform/core/Engine.h"

namespace content {

using eng::Color32;
using eng::GameObject;
using eng::Vec3;

namespace {

// Deterministic scatter without touching the game's random source (races stay seeded).
uint32_t Hash(int a, int b, int c = 0) {
    uint32_t h = static_cast<uint32_t>(a) * 73856093u ^ static_cast<uint32_t>(b) * 19349663u ^
                 static_cast<uint32_t>(c) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}
float Hash01(int a, int b, int c = 0) {
    return (Hash(a, b, c) & 0xFFFFFF) / float(0xFFFFFF);
}

Color32 Mix(Color32 a, Color32 b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto m = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(x + (y - x) * t); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), 255};
}
Color32 Shade(Color32 c, float k) {
    auto s = [k](uint8_t x) { return static_cast<uint8_t>(std::clamp(x * k, 0.0f, 255.0f)); };
    return {s(c.r), s(c.g), s(c.b), c.a};
}

constexpr Color32 kAsphalt{72, 72, 78, 255};
constexpr Color32 kLine{235, 235, 230, 255};
constexpr Color32 kGrass{88, 132, 58, 255};
constexpr Color32 kGrassDry{128, 140, 70, 255};
constexpr Color32 kRock{122, 116, 106, 255};
constexpr Color32 kGravel{130, 122, 104, 255};
constexpr Color32 kSnow{236, 240, 244, 255};

struct Sections {
    std::vector<Vec3> centre, right, forward;
    std::vector<int> side;
};

Sections SectionsOf(const std::vector<Vec3>& edges, const std::vector<int>& mountainSide) {
    Sections s;
    size_t n = edges.size() / 2;
    for (size_t k = 0; k < n; ++k) {
        Vec3 l = edges[2 * k], r = edges[2 * k + 1];
        s.centre.push_back((l + r) * 0.5f);
        Vec3 right = r - l;
        right.y = 0;
        s.right.push_back(eng::Vector3::Normalize(right));
        s.forward.push_back(glm::cross(s.right.back(), Vec3(0, -1, 0)));
        s.side.push_back(k < mountainSide.size() ? mountainSide[k] : 1);
    }
    return s;
}

}  // namespace

namespace {
bool g_scenery = false;
}

void EnableScenery(bool on) {
    g_scenery = on;
}
bool SceneryEnabled() {
    return g_scenery;
}

// [SECTION] Road
std::shared_ptr<eng::Mesh> BuildRoadMesh(const std::vector<Vec3>& edges) {
    auto m = std::make_shared<eng::Mesh>();
    m->name = "Road";
    m->vertices = edges;
    m->colors32.resize(edges.size());
    std::vector<int> tris;
    for (size_t k = 0; k + 1 < edges.size() / 2; ++k) {
        int a = static_cast<int>(2 * k), b = a + 1, c = a + 2, d = a + 3;
        // Left edge to right edge across, forward to the next section: clockwise from above.
        tris.insert(tris.end(), {a, c, b, b, c, d});
    }
    for (size_t i = 0; i < edges.size(); ++i)
        m->colors32[i] = Shade(kAsphalt, 0.92f + 0.12f * Hash01(static_cast<int>(i / 2), 7));
    m->SetTriangles(tris);
    m->RecalculateNormals();
    // Normals facing up however the pairs wind.
    for (auto& n : m->normals)
        if (n.y < 0) n = -n;
    return m;
}

std::shared_ptr<eng::Material> RoadMaterial() {
    return SharedMaterial("Road");
}

namespace {

float DistanceToSegment(Vec3 p, Vec3 a, Vec3 b) {
    const Vec3 ab = b - a;
    const float len2 = glm::dot(ab, ab);
    const float t = len2 > 0.0f ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return glm::length(p - (a + ab * t));
}

// The lines between sections `from` and `to` (default: the whole road): both edge lines and the
// dashed middle line, each in as few quads as keep every section's point of it within a centimetre
// of its quad (one per section in the tight bends, one per many along the straights).
std::shared_ptr<eng::Mesh> RoadLines(const std::vector<Vec3>& edges, size_t from = 0, size_t to = SIZE_MAX) {
    MeshKit k(1, false);
    const float lift = 0.03f, inset = 0.22f, width = 0.12f;
    constexpr float kTolerance = 0.01f;
    constexpr size_t kLongestQuad = 16;  // sections
    const size_t n = std::min(edges.size() / 2, to);
    if (n < 2 || from + 1 >= n) return k.Finish("RoadLines");
    const Vec3 up(0, lift, 0);
    auto across = [&](size_t s) { return eng::Vector3::Normalize(edges[2 * s + 1] - edges[2 * s]); };
    auto strip = [&](Vec3 p0, Vec3 p1, Vec3 d0, Vec3 d1) {
        // p: the strip's left edge; d: across the road.
        Vec3 q[4] = {p0 + up, p1 + up, p1 + d1 * width + up, p0 + d0 * width + up};
        Vec3 nrm = glm::cross(q[1] - q[0], q[2] - q[0]);
        if (nrm.y < 0) std::swap(q[1], q[3]);
        k.Quad(q[0], q[1], q[2], q[3], 0, kLine);
    };
    // A line whose left edge passes at(s) at section s, from section s0 to s1.
    auto line = [&](auto at, size_t s0, size_t s1) {
        for (size_t a = s0; a < s1;) {
            size_t b = a + 1;
            while (b < s1 && b + 1 - a <= kLongestQuad) {
                const Vec3 pa = at(a), pb = at(b + 1);
                bool straight = true;
                for (size_t m = a + 1; m <= b && straight; ++m) straight = DistanceToSegment(at(m), pa, pb) < kTolerance;
                if (!straight) break;
                ++b;
            }
            strip(at(a), at(b), across(a), across(b));
            a = b;
        }
    };
    line([&](size_t s) { return edges[2 * s] + across(s) * inset; }, from, n - 1);
    line([&](size_t s) { return edges[2 * s + 1] - across(s) * (inset + width); }, from, n - 1);
    // The middle line: two sections drawn, two left out.
    auto middle = [&](size_t s) { return (edges[2 * s] + edges[2 * s + 1]) * 0.5f - across(s) * (width * 0.5f); };
    auto drawn = [](size_t s) { return (s / 2) % 2 == 0; };
    for (size_t s = from; s + 1 < n;) {
        if (!drawn(s)) {
            ++s;
            continue;
        }
        size_t e = s + 1;
        while (e + 1 < n && drawn(e)) ++e;
        line(middle, s, e);
        s = e;
    }
    return k.Finish("RoadLines");
}

// The road seen from afar: the sections it keeps are those that hold both edges within `toleranceM`
// of straight lines between them (long quads along the straights, every section in the tight bends),
// each with its own colour, and every `keepEvery`th one: where a stretch of road seen from afar meets
// one seen from close by, neither leaves a gap nor covers the other. `sectionOfTriangle` gets each
// triangle's first section.
std::shared_ptr<eng::Mesh> DistantRoadMesh(const std::vector<Vec3>& edges, float toleranceM, size_t keepEvery,
                                           std::vector<int>& sectionOfTriangle) {
    constexpr size_t kLongestQuad = 8;  // sections
    const size_t n = edges.size() / 2;
    std::vector<size_t> kept;
    for (size_t a = 0; a + 1 < n;) {
        kept.push_back(a);
        size_t b = a + 1;
        while (b + 1 < n && b + 1 - a <= kLongestQuad && b % keepEvery != 0) {
            bool straight = true;
            for (size_t m = a + 1; m <= b && straight; ++m)
                for (int e = 0; e < 2 && straight; ++e)
                    straight = DistanceToSegment(edges[2 * m + e], edges[2 * a + e], edges[2 * (b + 1) + e]) <
                               toleranceM;
            if (!straight) break;
            ++b;
        }
        a = b;
    }
    if (n >= 2) kept.push_back(n - 1);
    std::vector<Vec3> pairs;
    for (size_t k : kept) pairs.insert(pairs.end(), {edges[2 * k], edges[2 * k + 1]});
    auto m = BuildRoadMesh(pairs);
    for (size_t i = 0; i < kept.size(); ++i)
        for (int e = 0; e < 2; ++e)
            m->colors32[2 * i + e] = Shade(kAsphalt, 0.92f + 0.12f * Hash01(static_cast<int>(kept[i]), 7));
    sectionOfTriangle.clear();
    for (size_t i = 0; i + 1 < kept.size(); ++i)
        sectionOfTriangle.insert(sectionOfTriangle.end(), 2, static_cast<int>(kept[i]));
    return m;
}

}  // namespace

// [SECTION] Terrain
TerrainField BuildTerrainField(const std::vector<Vec3>& edges, const std::vector<int>& mountainSide,
                               const TerrainExtent& extent) {
    TerrainField f;
    Sections s = SectionsOf(edges, mountainSide);
    if (s.centre.empty()) return f;
    const float reachM = extent.reachM;
    constexpr float kShoulder = 3.4f;  // flat gravel beyond the road's middle
    const int stride = 3;              // every third section shapes the field
    float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f;
    for (const Vec3& c : s.centre) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minZ = std::min(minZ, c.z);
        maxZ = std::max(maxZ, c.z);
    }
    f.cell = extent.cellM;
    f.originX = minX - reachM;
    f.originZ = minZ - reachM;
    f.nx = static_cast<int>((maxX - minX + 2 * reachM) / f.cell) + 2;
    f.nz = static_cast<int>((maxZ - minZ + 2 * reachM) / f.cell) + 2;
    const size_t count = static_cast<size_t>(f.nx) * f.nz;
    std::vector<double> sumW(count, 0.0), sumH(count, 0.0);
    std::vector<float> nearH(count, 0.0f);
    f.roadDistance.assign(count, 1e9f);
    f.nearestSection.assign(count, 0);
    const int r = static_cast<int>(reachM / f.cell) + 1;
    for (size_t k = 0; k < s.centre.size(); ++k) {
        bool shaping = k % stride == 0;
        const Vec3 c = s.centre[k];
        int ci = static_cast<int>((c.x - f.originX) / f.cell),
            cj = static_cast<int>((c.z - f.originZ) / f.cell);
        int reach = shaping ? r : 2;
        for (int j = std::max(0, cj - reach); j <= std::min(f.nz - 1, cj + reach); ++j)
            for (int i = std::max(0, ci - reach); i <= std::min(f.nx - 1, ci + reach); ++i) {
                float px = f.originX + i * f.cell, pz = f.originZ + j * f.cell;
                Vec3 d(px - c.x, 0, pz - c.z);
                float dist = std::sqrt(d.x * d.x + d.z * d.z);
                if (dist > reachM) continue;
                size_t idx = static_cast<size_t>(j) * f.nx + i;
                if (dist < f.roadDistance[idx]) {
                    f.roadDistance[idx] = dist;
                    f.nearestSection[idx] = static_cast<int>(k);
                    nearH[idx] = c.y;
                }
                if (!shaping) continue;
                float lateral = glm::dot(d, s.right[k]);
                int side = lateral >= 0 ? 1 : -1;
                float e = std::max(0.0f, dist - kShoulder);
                // Uphill beyond the mountain-side edge, downhill (levelling out) beyond the other.
                float h = side == s.side[k] ? c.y + 0.62f * e
                                            : c.y - (e < 140.0f ? 0.38f * e : 53.2f + 0.06f * (e - 140.0f));
                double w = 1.0 / std::pow(static_cast<double>(dist) * dist + 9.0, 2.0);
                sumW[idx] += w;
                sumH[idx] += w * h;
            }
    }
    f.height.assign(count, 0.0f);
    for (size_t i = 0; i < count; ++i)
        f.height[i] = sumW[i] > 0 ? static_cast<float>(sumH[i] / sumW[i]) : nearH[i];
    // Soften, then keep the ground just under the road along its edges.
    std::vector<float> soft = f.height;
    for (int j = 1; j + 1 < f.nz; ++j)
        for (int i = 1; i + 1 < f.nx; ++i) {
            float acc = 0;
            for (int dj = -1; dj <= 1; ++dj)
                for (int di = -1; di <= 1; ++di) acc += f.height[(j + dj) * f.nx + i + di];
            soft[j * f.nx + i] = acc / 9.0f;
        }
    // Grid points near the road stay under it: the 8 m cells span the road, and a triangle between
    // a point below the road and one up the slope would otherwise cover its edge.
    for (size_t i = 0; i < count; ++i) {
        float d = f.roadDistance[i];
        if (d > 20.0f) continue;
        float under = nearH[i] - 0.3f;
        if (d < 10.0f)
            soft[i] = std::min(soft[i], under);
        else
            soft[i] = std::min(soft[i], under + (d - 10.0f) * 0.7f);
    }
    f.height = soft;
    return f;
}

namespace {

// How a terrain mesh is cut in tiles and drawn from afar: the mesh of the tiles seen from close by
// and the one of the tiles seen from afar (blocks coarse from `farCoarseBeyondM` from the road) meet
// without a gap wherever the two lie side by side, since both put the middles of the far mesh's coarse
// block edges on tile borders onto those edges.
struct TerrainTiling {
    int tileCells = 0;  // 0: no tiles
    float farCoarseBeyondM = std::numeric_limits<float>::infinity();
};

// `cellOfTriangle`, when given, gets the grid index (j * nx + i) of each triangle's cell. Blocks of
// 2 x 2 cells whose every point lies further than `coarseBeyondM` from the road are one cell of twice
// the size: seen from the road they are far off, and a quarter of the triangles.
std::shared_ptr<eng::Mesh> TerrainMesh(const TerrainField& f, float snowLine,
                                       std::vector<int>* cellOfTriangle = nullptr,
                                       float coarseBeyondM = std::numeric_limits<float>::infinity(),
                                       const TerrainTiling& tiling = {}) {
    auto m = std::make_shared<eng::Mesh>();
    m->name = "Terrain";
    std::vector<int> index(static_cast<size_t>(f.nx) * f.nz, -1);
    auto H = [&](int i, int j) {
        i = std::clamp(i, 0, f.nx - 1);
        j = std::clamp(j, 0, f.nz - 1);
        return f.height[j * f.nx + i];
    };
    for (int j = 0; j < f.nz; ++j)
        for (int i = 0; i < f.nx; ++i) {
            if (!f.Has(i, j)) continue;
            index[j * f.nx + i] = static_cast<int>(m->vertices.size());
            // A little jitter breaks the grid's regularity.
            float jx = (Hash01(i, j, 1) - 0.5f) * f.cell * 0.5f,
                  jz = (Hash01(i, j, 2) - 0.5f) * f.cell * 0.5f;
            float d = f.roadDistance[j * f.nx + i];
            if (d < 12.0f) jx = jz = 0;
            float h = H(i, j);
            m->vertices.push_back({f.originX + i * f.cell + jx, h, f.originZ + j * f.cell + jz});
            float gx = (H(i + 1, j) - H(i - 1, j)) / (2 * f.cell),
                  gz = (H(i, j + 1) - H(i, j - 1)) / (2 * f.cell);
            Vec3 n = eng::Vector3::Normalize({-gx, 1.0f, -gz});
            m->normals.push_back(n);
            float slope = std::sqrt(gx * gx + gz * gz);
            float noise = Hash01(i, j, 3);
            Color32 grass = Mix(kGrass, kGrassDry, noise * 0.6f);
            Color32 c = Mix(grass, kRock, (slope - 0.55f) / 0.35f + (noise - 0.5f) * 0.3f);
            if (h > snowLine) c = Mix(c, kSnow, (h - snowLine) / 40.0f - slope * 0.3f);
            if (d < 4.6f) c = Mix(kGravel, c, (d - 3.6f));
            m->colors32.push_back(Shade(c, 0.9f + 0.2f * Hash01(i, j, 4)));
        }
    // The coarse blocks, by their first cell (both indices even).
    auto coarse = [&](int i, int j, float beyondM) {
        if (i + 2 >= f.nx || j + 2 >= f.nz) return false;
        for (int dj = 0; dj <= 2; ++dj)
            for (int di = 0; di <= 2; ++di) {
                const int at = (j + dj) * f.nx + i + di;
                if (index[at] < 0 || !(f.roadDistance[at] > beyondM)) return false;
            }
        return true;
    };
    // The middle of a block's edge onto the edge, so that the finer cells beside it meet it without a
    // gap (corners, both indices even, never move).
    auto onEdge = [&](int mi, int mj, int ai, int aj, int bi, int bj) {
        Vec3& mid = m->vertices[index[mj * f.nx + mi]];
        mid = (m->vertices[index[aj * f.nx + ai]] + m->vertices[index[bj * f.nx + bi]]) * 0.5f;
    };
    std::vector<char> inCoarse(static_cast<size_t>(f.nx) * f.nz, 0);
    const int tile = tiling.tileCells;
    for (int j = 0; j + 2 < f.nz; j += 2)
        for (int i = 0; i + 2 < f.nx; i += 2) {
            if (std::isfinite(coarseBeyondM) && coarse(i, j, coarseBeyondM)) {
                for (int dj = 0; dj < 2; ++dj)
                    for (int di = 0; di < 2; ++di) inCoarse[(j + dj) * f.nx + i + di] = 1;
                onEdge(i + 1, j, i, j, i + 2, j);
                onEdge(i + 1, j + 2, i, j + 2, i + 2, j + 2);
                onEdge(i, j + 1, i, j, i, j + 2);
                onEdge(i + 2, j + 1, i + 2, j, i + 2, j + 2);
            } else if (tile > 0 && coarse(i, j, tiling.farCoarseBeyondM)) {
                // Where a tile seen from afar can lie beside this one, the edge is its.
                if (j % tile == 0) onEdge(i + 1, j, i, j, i + 2, j);
                if ((j + 2) % tile == 0) onEdge(i + 1, j + 2, i, j + 2, i + 2, j + 2);
                if (i % tile == 0) onEdge(i, j + 1, i, j, i, j + 2);
                if ((i + 2) % tile == 0) onEdge(i + 2, j + 1, i + 2, j, i + 2, j + 2);
            }
        }
    std::vector<int> tris;
    for (int j = 0; j + 1 < f.nz; ++j)
        for (int i = 0; i + 1 < f.nx; ++i) {
            const int step = inCoarse[j * f.nx + i] ? 2 : 1;
            if (step == 2 && (i % 2 != 0 || j % 2 != 0)) continue;  // drawn with its block
            int a = index[j * f.nx + i], b = index[j * f.nx + i + step], c = index[(j + step) * f.nx + i],
                d = index[(j + step) * f.nx + i + step];
            if (a < 0 || b < 0 || c < 0 || d < 0) continue;
            // Clockwise seen from above (+y): a (i, j), c (i, j+1), b (i+1, j).
            tris.insert(tris.end(), {a, c, b, b, c, d});
            if (cellOfTriangle) cellOfTriangle->insert(cellOfTriangle->end(), 2, j * f.nx + i);
        }
    m->SetTriangles(tris);
    return m;
}

// Drawn after the opaque scene, behind it, so that only the pixels nothing else covers are shaded.
std::shared_ptr<eng::Material> SkyMaterial() {
    return SharedMaterial("Sky", "Sky", 2500);
}

// A dome of sky with a ring of far mountains on its horizon, drawn around the camera.
std::shared_ptr<eng::Mesh> SkyMesh() {
    static std::shared_ptr<eng::Mesh> mesh;
    if (mesh) return mesh;
    MeshKit k(1, false);
    const Color32 haze{199, 214, 230, 255}, low{160, 195, 232, 255}, zenith{82, 132, 212, 255};
    // The bands' colours change only with height, so few steps round do: the chords of 16 stay within
    // half a degree of their circles and outside the mountains' ring.
    const int seg = 16;
    const float R = 500.0f;
    // Nothing below the horizon: it would be the haze's colour, which the camera clears to.
    const float bands[] = {0, 4, 12, 30, 55, 90};
    auto colour = [&](float elev) {
        if (elev <= 0) return haze;
        if (elev < 12) return Mix(haze, low, elev / 12.0f);
        return Mix(low, zenith, (elev - 12) / 78.0f);
    };
    auto dir = [&](float az, float el) {
        float a = az * eng::Mathf::Deg2Rad, e = el * eng::Mathf::Deg2Rad;
        return Vec3(std::sin(a) * std::cos(e), std::sin(e), std::cos(a) * std::cos(e));
    };
    for (int b = 0; b + 1 < static_cast<int>(std::size(bands)); ++b)
        for (int i = 0; i < seg; ++i) {
            float a0 = 360.0f * i / seg, a1 = 360.0f * (i + 1) / seg;
            // Seen from inside: clockwise from the centre.
            Vec3 p00 = dir(a0, bands[b]) * R, p10 = dir(a1, bands[b]) * R, p01 = dir(a0, bands[b + 1]) * R,
                 p11 = dir(a1, bands[b + 1]) * R;
            Color32 c = colour((bands[b] + bands[b + 1]) * 0.5f);
            if (bands[b + 1] >= 90.0f)
                k.Triangle(p00, p11, p10, 0, c);  // the top band closes on the zenith
            else
                k.Quad(p00, p01, p11, p10, 0, c);
        }
    // Far mountains: ranges of peaks with snow on their tops, two layers (the nearer darker).
    for (int layer = 0; layer < 2; ++layer) {
        float r = R * (0.96f - 0.02f * layer);
        Color32 rock = layer == 0 ? Color32{150, 164, 184, 255} : Color32{116, 130, 150, 255};
        int peaks = layer == 0 ? 26 : 19;
        for (int p = 0; p < peaks; ++p) {
            float az = 360.0f * (p + Hash01(p, layer, 9) * 0.6f) / peaks;
            float width = 9.0f + 10.0f * Hash01(p, layer, 10);
            float height = (layer == 0 ? 4.5f : 3.0f) + 4.0f * Hash01(p, layer, 11);
            Vec3 left = dir(az - width, -2.0f) * r, right = dir(az + width, -2.0f) * r,
                 top = dir(az, height) * r;
            k.Triangle(left, top, right, 0, rock);
            Vec3 sl = left + (top - left) * 0.72f, sr = right + (top - right) * 0.72f;
            k.Triangle(sl, top, sr, 0, kSnow);
        }
    }
    return mesh = k.Finish("Sky");
}

// [SECTION] Roadside pieces
// Each in its own space, one mesh each: the landscape below copies them into place.
std::shared_ptr<eng::Mesh> PostMesh() {
    MeshKit k(1, false);
    k.Prism({0, 0, 0}, {0, 1.0f, 0}, {0.1f, 0.1f}, {0.09f, 0.09f}, {0, 0, 1}, 0, 0, {236, 236, 232, 255});
    // The band's lower end faces the ground, a rim a few millimetres wide round the post.
    k.Prism({0, 0.72f, 0}, {0, 0.9f, 0}, {0.105f, 0.105f}, {0.1f, 0.1f}, {0, 0, 1}, 0, 0, {200, 30, 30, 255},
            kEndB);
    return k.Finish("RoadPost");
}

void AddTreeCones(MeshKit& k, int cones) {
    const Color32 leaves{38, 92, 50, 255}, leavesLight{52, 110, 58, 255};
    for (int c = 0; c < cones; ++c) {
        float y = 1.2f + c * 1.7f, w = 3.2f - c * 0.8f;
        k.Pyramid({0, y, 0}, {0, y + 2.6f, 0}, {w, w}, {0, 0, 1}, 0, 0, c % 2 ? leavesLight : leaves);
    }
}

// A fir: a trunk and `cones` stacked cones (three near the road, one further off).
std::shared_ptr<eng::Mesh> TreeMesh(int cones) {
    const Color32 bark{96, 70, 48, 255};
    MeshKit k(1, false);
    k.Prism({0, 0, 0}, {0, 1.6f, 0}, {0.35f, 0.35f}, {0.25f, 0.25f}, {0, 0, 1}, 0, 0, bark);
    AddTreeCones(k, cones);
    return k.Finish(cones > 1 ? "Tree" : "TreeSimple");
}

// A crowd barrier seen from afar, where its tubes are less than a pixel: its panel, stripe and top rail
// as flat quads, one facing each way.
std::shared_ptr<eng::Mesh> DistantCrowdBarrierMesh() {
    MeshKit k(1, false);
    const float L = 2.4f;
    auto band = [&](float y0, float y1, float x, Color32 c) {
        k.Quad({x, y0, -L / 2}, {x, y1, -L / 2}, {x, y1, L / 2}, {x, y0, L / 2}, 0, c);
        k.Quad({-x, y0, -L / 2}, {-x, y0, L / 2}, {-x, y1, L / 2}, {-x, y1, -L / 2}, 0, c);
    };
    band(0.1f, 0.6f, 0.015f, {28, 60, 160, 255});
    band(0.61f, 0.71f, 0.016f, {240, 240, 240, 255});
    band(1.075f, 1.125f, 0.025f, {180, 182, 188, 255});
    return k.Finish("CrowdBarrierDistant");
}

// A fir seen from afar: its cones without the trunk, a pixel or two there.
std::shared_ptr<eng::Mesh> DistantTreeMesh(int cones) {
    MeshKit k(1, false);
    AddTreeCones(k, cones);
    return k.Finish("TreeDistant");
}

std::shared_ptr<eng::Mesh> CrowdBarrierMesh() {
    const Color32 metal{180, 182, 188, 255}, panel{28, 60, 160, 255}, white{240, 240, 240, 255};
    MeshKit k(1, false);
    const float L = 2.4f;
    for (float z : {-L / 2, L / 2})
        k.Prism({0, 0, z}, {0, 1.1f, z}, {0.05f, 0.05f}, {0.05f, 0.05f}, {0, 0, 1}, 0, 0, metal);
    k.Prism({0, 1.1f, -L / 2}, {0, 1.1f, L / 2}, {0.05f, 0.05f}, {0.05f, 0.05f}, {0, 1, 0}, 0, 0, metal);
    k.Prism({-0.35f, 0.02f, -L / 2}, {0.35f, 0.02f, -L / 2}, {0.05f, 0.04f}, {0.05f, 0.04f}, {0, 1, 0}, 0, 0,
            metal);
    k.Prism({-0.35f, 0.02f, L / 2}, {0.35f, 0.02f, L / 2}, {0.05f, 0.04f}, {0.05f, 0.04f}, {0, 1, 0}, 0, 0,
            metal);
    k.Prism({0, 0.35f, -L / 2}, {0, 0.35f, L / 2}, {0.03f, 0.5f}, {0.03f, 0.5f}, {0, 1, 0}, 0, 0, panel);
    k.Prism({0, 0.66f, -L / 2}, {0, 0.66f, L / 2}, {0.032f, 0.1f}, {0.032f, 0.1f}, {0, 1, 0}, 0, 0, white);
    return k.Finish("CrowdBarrier");
}

// [SECTION] Landscape
// Everything static around a race road as one mesh in stretches, so that one draw call shows the
// stretches in view and the renderer skips the rest: the road, its lines and the roadside pieces in
// stretches along the road (its sections kSectionsPerChunk at a time), the terrain and its trees in
// square tiles of kTerrainTileCells cells. A stretch of road reaches a few metres to each side, but its
// terrain reached 300 m: tiles by area leave out the ground behind the camera and off to the sides.
// Each stretch holds its own copies of the vertices it uses.
// Seen from afar (kFarTileM from the camera on), a tile shows a coarser terrain, coarse from
// kFarCoarseBeyondM from the road on rather than kCoarseTerrainBeyondM (the road's edges keep their
// fine cells, which hold the ground under the road), and its trees as single cones; the lines and posts,
// a pixel wide or less there, stop at kRoadDetailM.
constexpr int kSectionsPerChunk = 40;
constexpr int kTerrainTileCells = 6;  // even, so that a tile holds whole coarse blocks
constexpr float kCoarseTerrainBeyondM = 100.0f;
constexpr float kFarCoarseBeyondM = 20.0f;
constexpr float kFarTileM = 120.0f;
constexpr float kRoadDetailM = 150.0f;  // also where the road gives way to its distant version
constexpr float kDistantRoadToleranceM = 0.12f;
constexpr float kBarrierDetailM = 50.0f;     // crowd barriers in full, then as flat bands
constexpr int kSectionsPerBarrierChunk = 8;  // short stretches: the full ones only where they are near

class ChunkedMesh {
public:
    explicit ChunkedMesh(int chunks) : chunks_(static_cast<size_t>(std::max(1, chunks))) {}
    int ChunkCount() const { return static_cast<int>(chunks_.size()); }
    // Stretch `c` shows from `fromM` to `toM` from the camera.
    void SetRange(int c, float fromM, float toM) {
        chunks_[c].fromM = fromM;
        chunks_[c].toM = toM;
    }
    // Stretches `a` and `b` take the bounds of both: of two levels of one place, exactly one shows.
    void ShareBounds(int a, int b) {
        chunks_[a].twin = b;
        chunks_[b].twin = a;
    }

    // Appends `m`'s triangles (every submesh) under `xf`, triangle t into stretch chunkOf(t).
    template <class ChunkOf>
    void Add(const eng::Mesh& m, const eng::Mat4& xf, ChunkOf chunkOf) {
        const std::vector<int> tris = m.triangles();
        const glm::mat3 turn(xf);
        const size_t n = m.vertices.size();
        std::vector<std::vector<int>> byChunk(chunks_.size());
        for (size_t t = 0; t * 3 + 2 < tris.size(); ++t) {
            int c = std::clamp(chunkOf(static_cast<int>(t)), 0, ChunkCount() - 1);
            byChunk[c].push_back(static_cast<int>(t));
        }
        std::vector<int> local(n, -1), owner(n, -1);
        for (size_t c = 0; c < chunks_.size(); ++c) {
            Chunk& ch = chunks_[c];
            for (int t : byChunk[c])
                for (int k = 0; k < 3; ++k) {
                    const int v = tris[t * 3 + k];
                    if (owner[v] != static_cast<int>(c)) {
                        owner[v] = static_cast<int>(c);
                        local[v] = static_cast<int>(ch.vertices.size());
                        ch.vertices.push_back(Vec3(xf * eng::Vec4(m.vertices[v], 1.0f)));
                        ch.normals.push_back(v < static_cast<int>(m.normals.size())
                                                 ? eng::Vector3::Normalize(turn * m.normals[v])
                                                 : Vec3(0, 1, 0));
                        ch.colors.push_back(v < static_cast<int>(m.colors32.size()) ? m.colors32[v]
                                                                                 : Color32{255, 255, 255, 255});
                    }
                    ch.triangles.push_back(local[v]);
                }
        }
    }
    void Add(const eng::Mesh& m, const eng::Mat4& xf, int chunk) {
        Add(m, xf, [chunk](int) { return chunk; });
    }

    std::shared_ptr<eng::Mesh> Finish(const std::string& name) {
        auto m = std::make_shared<eng::Mesh>();
        m->name = name;
        m->submeshes.resize(1);
        std::vector<int>& tris = m->submeshes[0];
        auto bounds = [](const Chunk& ch, Vec3& lo, Vec3& hi) {
            for (const Vec3& v : ch.vertices) {
                lo = glm::min(lo, v);
                hi = glm::max(hi, v);
            }
        };
        for (Chunk& ch : chunks_) {
            ch.lo = Vec3(1e30f);
            ch.hi = Vec3(-1e30f);
            bounds(ch, ch.lo, ch.hi);
        }
        for (Chunk& ch : chunks_) {
            if (ch.triangles.empty()) continue;
            const int base = static_cast<int>(m->vertices.size());
            eng::Mesh::Chunk out;
            out.firstIndex = static_cast<int>(tris.size());
            out.indexCount = static_cast<int>(ch.triangles.size());
            out.boundsMin = ch.lo;
            out.boundsMax = ch.hi;
            if (ch.twin >= 0) {
                out.boundsMin = glm::min(out.boundsMin, chunks_[ch.twin].lo);
                out.boundsMax = glm::max(out.boundsMax, chunks_[ch.twin].hi);
            }
            out.fromM = ch.fromM;
            out.toM = ch.toM;
            for (int i : ch.triangles) tris.push_back(base + i);
            m->vertices.insert(m->vertices.end(), ch.vertices.begin(), ch.vertices.end());
            m->normals.insert(m->normals.end(), ch.normals.begin(), ch.normals.end());
            m->colors32.insert(m->colors32.end(), ch.colors.begin(), ch.colors.end());
            m->chunks.push_back(out);
            ch.vertices = {};
            ch.normals = {};
            ch.colors = {};
            ch.triangles = {};
        }
        m->MarkChanged();
        return m;
    }

private:
    struct Chunk {
        std::vector<Vec3> vertices, normals;
        std::vector<Color32> colors;
        std::vector<int> triangles;
        float fromM = 0.0f, toM = std::numeric_limits<float>::infinity();
        int twin = -1;
        Vec3 lo{0.0f}, hi{0.0f};
    };
    std::vector<Chunk> chunks_;
};

eng::Mat4 Placement(Vec3 at, eng::Quat rotation, float scale = 1.0f) {
    return glm::translate(eng::Mat4(1.0f), at) * glm::mat4_cast(rotation) * glm::scale(eng::Mat4(1.0f), Vec3(scale));
}

// [SECTION] What the road sees
// From a camera over the road the hills hide much of the landscape, the ground beyond a bend most of
// all. Worked out once per road: from eyes over every kSectionsPerViewCell-th section (the middle and
// either side, above a rider's head: from higher up a height field hides less), a chunk counts as
// hidden when every ray to it passes under the ground nearer than it; a ray that passes under the
// ground cannot come out again, the camera being above the terrain. The ground the rays see is kept
// low: each 8 m cell no higher than the lowest terrain triangle over it (of the level its tile shows
// there), less kSightSlackM for the cameras between the eyes; further off, blocks of such cells.
// Each eye keeps the horizon of that ground per direction round it, nearest ground first.
constexpr float kEyeOverRoadM = 3.0f;  // the race camera rides 1.5 m over its rider
constexpr float kEyeAsideM = kRoadWidthM * 0.5f + 1.0f;
constexpr int kSectionsPerViewCell = 8;
constexpr float kSightM = kFogEndM + 10.0f;  // beyond, the fog hides all and nothing is worked out
constexpr float kSightSlackM = 1.0f;
constexpr float kViewCellReachM = 8.0f;  // how far a camera in a view cell can be from its nearest eye

// Directions round the eye as a number in [0, 4) growing with the angle (from +x towards +z):
// cheaper than the angle and as good for telling directions apart.
float Direction(float dx, float dz) {
    if (dz >= 0) return dx >= 0 ? dz / (dx + dz) : 1 - dx / (-dx + dz);
    return dx < 0 ? 2 - dz / (-dx - dz) : 3 + dx / (dx - dz);
}

struct Rect {
    float x0, z0, x1, z1;
};

// The directions a rectangle (in x-z) spans from (ex, ez), as [from, to] with from possibly below 0
// where it straddles direction 0, and its nearest and farthest distances; false if the eye is in it.
bool Spans(const Rect& r, float ex, float ez, float& from, float& to, float& nearM, float& farM) {
    if (ex >= r.x0 && ex <= r.x1 && ez >= r.z0 && ez <= r.z1) return false;
    const float nx = std::clamp(ex, r.x0, r.x1) - ex, nz = std::clamp(ez, r.z0, r.z1) - ez;
    nearM = std::sqrt(nx * nx + nz * nz);
    const float fx = std::max(std::abs(r.x0 - ex), std::abs(r.x1 - ex)),
                fz = std::max(std::abs(r.z0 - ez), std::abs(r.z1 - ez));
    farM = std::sqrt(fx * fx + fz * fz);
    const bool straddles = r.z0 < ez && r.z1 >= ez && r.x1 > ex;
    from = 4.0f;
    to = -4.0f;
    for (int c = 0; c < 4; ++c) {
        float d = Direction((c & 1 ? r.x1 : r.x0) - ex, (c & 2 ? r.z1 : r.z0) - ez);
        if (straddles && d > 2.0f) d -= 4.0f;
        from = std::min(from, d);
        to = std::max(to, d);
    }
    return true;
}

class Horizon {
public:
    static constexpr int kBins = 2048;
    static constexpr float kBin = 4.0f / kBins;
    void Clear() { std::fill(std::begin(slope_), std::end(slope_), -std::numeric_limits<float>::infinity()); }
    // Ground no lower than `slope` (height over the eye per metre) across the directions it wholly spans.
    void Raise(float from, float to, float slope) {
        int b0 = static_cast<int>(std::ceil(from / kBin)), b1 = static_cast<int>(std::floor(to / kBin));
        if (b0 < 0) {  // the part before direction 0 first
            for (int b = b0 + kBins; b < std::min(kBins, b1 + kBins); ++b) slope_[b] = std::max(slope_[b], slope);
            b0 = 0;
        }
        for (int b = b0; b < std::min(kBins, b1); ++b) slope_[b] = std::max(slope_[b], slope);
    }
    // Whether a ray as steep as `slope` passes over the ground in any direction touching [from, to].
    bool Clears(float from, float to, float slope) const {
        constexpr int kSlackBins = 2;
        const int b0 = static_cast<int>(std::floor(from / kBin)) - kSlackBins,
                  b1 = static_cast<int>(std::floor(to / kBin)) + kSlackBins;
        for (int b = b0; b <= b1; ++b)
            if (slope_[b & (kBins - 1)] <= slope) return true;
        return false;
    }

private:
    float slope_[kBins];
};

// The ground as the rays see it, in cells of 8, 16 and 32 m: the lowest any terrain triangle over
// the cell goes (NaN where the terrain does not wholly cover it). Near the eye a cell's ground is
// that of the level its tile shows from there (the tile's distance decides, as in drawing), further
// off always the far level's.
struct SightGround {
    float originX = 0, originZ = 0;
    struct Level {
        int nx = 0, nz = 0;
        float size = 0;
        std::vector<float> low;
        float At(int i, int j) const {
            return i < nx && j < nz ? low[static_cast<size_t>(j) * nx + i] : std::numeric_limits<float>::quiet_NaN();
        }
    };
    Level level[3];        // the far level's
    std::vector<float> nearLow;  // as level[0], the near level's
    int tileCells = 1;
    struct Tile {
        Rect r;
        float low, high;
    };
    int tilesX = 0;
    std::vector<Tile> tiles;
};

// Whether triangle (a, b, c) in x-z and the rectangle overlap (separating axes).
bool Overlaps(eng::Vec2 a, eng::Vec2 b, eng::Vec2 c, const Rect& r) {
    if (std::max({a.x, b.x, c.x}) < r.x0 || std::min({a.x, b.x, c.x}) > r.x1 || std::max({a.y, b.y, c.y}) < r.z0 ||
        std::min({a.y, b.y, c.y}) > r.z1)
        return false;
    const eng::Vec2 p[3] = {a, b, c};
    for (int e = 0; e < 3; ++e) {
        const eng::Vec2 d = p[(e + 1) % 3] - p[e], n(-d.y, d.x);
        const float side = glm::dot(n, p[(e + 2) % 3] - p[e]);
        float best = -1e30f;  // the rectangle's corner furthest towards the triangle's side
        for (int k = 0; k < 4; ++k) {
            const eng::Vec2 q(k & 1 ? r.x1 : r.x0, k & 2 ? r.z1 : r.z0);
            best = std::max(best, glm::dot(n, q - p[e]) * (side >= 0 ? 1.0f : -1.0f));
        }
        if (best < 0) return false;
    }
    return true;
}

void LowsOf(const eng::Mesh& terrain, const TerrainField& f, std::vector<float>& low) {
    const int nx = f.nx - 1, nz = f.nz - 1;
    low.assign(static_cast<size_t>(nx) * nz, std::numeric_limits<float>::infinity());
    const std::vector<int> tris = terrain.triangles();
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        const Vec3 v[3] = {terrain.vertices[tris[t]], terrain.vertices[tris[t + 1]], terrain.vertices[tris[t + 2]]};
        const float bottom = std::min({v[0].y, v[1].y, v[2].y});
        const int i0 = std::max(0, static_cast<int>(std::floor((std::min({v[0].x, v[1].x, v[2].x}) - f.originX) / f.cell))),
                  i1 = std::min(nx - 1, static_cast<int>(std::floor((std::max({v[0].x, v[1].x, v[2].x}) - f.originX) / f.cell))),
                  j0 = std::max(0, static_cast<int>(std::floor((std::min({v[0].z, v[1].z, v[2].z}) - f.originZ) / f.cell))),
                  j1 = std::min(nz - 1, static_cast<int>(std::floor((std::max({v[0].z, v[1].z, v[2].z}) - f.originZ) / f.cell)));
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const Rect r{f.originX + i * f.cell, f.originZ + j * f.cell, f.originX + (i + 1) * f.cell,
                             f.originZ + (j + 1) * f.cell};
                if (!Overlaps({v[0].x, v[0].z}, {v[1].x, v[1].z}, {v[2].x, v[2].z}, r)) continue;
                float& l = low[static_cast<size_t>(j) * nx + i];
                l = std::min(l, bottom);
            }
    }
    // Only cells well inside the terrain are wholly covered (its rim's vertices move too).
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            bool inside = i > 0 && j > 0 && i + 2 < f.nx && j + 2 < f.nz;
            for (int vj = j - 1; inside && vj <= j + 2; ++vj)
                for (int vi = i - 1; inside && vi <= i + 2; ++vi) inside = f.Has(vi, vj);
            float& l = low[static_cast<size_t>(j) * nx + i];
            l = inside && std::isfinite(l) ? l - kSightSlackM : std::numeric_limits<float>::quiet_NaN();
        }
}

SightGround SightGroundOf(const TerrainField& f, const eng::Mesh& nearTerrain, const eng::Mesh& farTerrain,
                          int tileCells) {
    SightGround g;
    g.originX = f.originX;
    g.originZ = f.originZ;
    SightGround::Level& l0 = g.level[0];
    l0.nx = f.nx - 1;
    l0.nz = f.nz - 1;
    l0.size = f.cell;
    LowsOf(farTerrain, f, l0.low);
    LowsOf(nearTerrain, f, g.nearLow);
    g.tileCells = tileCells;
    g.tilesX = (f.nx + tileCells - 1) / tileCells;
    const int tilesZ = (f.nz + tileCells - 1) / tileCells;
    for (int tj = 0; tj < tilesZ; ++tj)
        for (int ti = 0; ti < g.tilesX; ++ti) {
            SightGround::Tile t{{f.originX + ti * tileCells * f.cell, f.originZ + tj * tileCells * f.cell,
                                 f.originX + (ti + 1) * tileCells * f.cell, f.originZ + (tj + 1) * tileCells * f.cell},
                                1e30f, -1e30f};
            for (int j = tj * tileCells; j <= std::min(f.nz - 1, (tj + 1) * tileCells); ++j)
                for (int i = ti * tileCells; i <= std::min(f.nx - 1, (ti + 1) * tileCells); ++i)
                    if (f.Has(i, j)) {
                        t.low = std::min(t.low, f.height[static_cast<size_t>(j) * f.nx + i]);
                        t.high = std::max(t.high, f.height[static_cast<size_t>(j) * f.nx + i]);
                    }
            g.tiles.push_back(t);
        }
    for (int k = 1; k < 3; ++k) {
        const SightGround::Level& fine = g.level[k - 1];
        SightGround::Level& l = g.level[k];
        l.nx = (fine.nx + 1) / 2;
        l.nz = (fine.nz + 1) / 2;
        l.size = fine.size * 2;
        l.low.resize(static_cast<size_t>(l.nx) * l.nz);
        for (int j = 0; j < l.nz; ++j)
            for (int i = 0; i < l.nx; ++i) {
                // A hole in any quarter (or beyond the edge) is one in the whole.
                float low = std::numeric_limits<float>::infinity();
                for (int q = 0; q < 4; ++q) {
                    const float v = fine.At(2 * i + (q & 1), 2 * j + (q >> 1));
                    low = std::isnan(v) || std::isnan(low) ? std::numeric_limits<float>::quiet_NaN() : std::min(low, v);
                }
                l.low[static_cast<size_t>(j) * l.nx + i] = low;
            }
    }
    return g;
}

struct SightScratch {
    struct Occluder {
        float farM, from, to, slope;
    };
    struct Target {
        float nearM, from, to, slope;
        int chunk;
    };
    std::vector<Occluder> occluders, sorted;
    std::vector<int> firstOfMetre;
    std::vector<Target> targets;
    Horizon horizon;
};

// A chunk as the rays see it: its bounds, and the cells of the ground's grid its triangles reach
// into, each with the highest any of them goes there.
struct SightChunk {
    Rect bounds;
    float top;
    struct Part {
        Rect r;
        float top;
    };
    std::vector<Part> parts;
};

std::vector<SightChunk> SightChunksOf(const eng::Mesh& m, const SightGround& g) {
    std::vector<SightChunk> out(m.chunks.size());
    const float cell = g.level[0].size;
    const std::vector<int>& tris = m.submeshes.empty() ? std::vector<int>{} : m.submeshes[0];
    std::map<std::pair<int, int>, float> tops;
    for (size_t c = 0; c < m.chunks.size(); ++c) {
        const eng::Mesh::Chunk& ch = m.chunks[c];
        SightChunk& sc = out[c];
        sc.bounds = {ch.boundsMin.x, ch.boundsMin.z, ch.boundsMax.x, ch.boundsMax.z};
        sc.top = ch.boundsMax.y;
        tops.clear();
        for (int t = ch.firstIndex; t + 2 < ch.firstIndex + ch.indexCount; t += 3) {
            Vec3 lo(1e30f), hi(-1e30f);
            for (int k = 0; k < 3; ++k) {
                const Vec3 v = m.vertices[tris[t + k]];
                lo = glm::min(lo, v);
                hi = glm::max(hi, v);
            }
            const int i0 = static_cast<int>(std::floor((lo.x - g.originX) / cell)),
                      i1 = static_cast<int>(std::floor((hi.x - g.originX) / cell)),
                      j0 = static_cast<int>(std::floor((lo.z - g.originZ) / cell)),
                      j1 = static_cast<int>(std::floor((hi.z - g.originZ) / cell));
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i) {
                    auto [it, fresh] = tops.try_emplace({i, j}, hi.y);
                    if (!fresh) it->second = std::max(it->second, hi.y);
                }
        }
        for (const auto& [ij, top] : tops) {
            const float x = g.originX + ij.first * cell, z = g.originZ + ij.second * cell;
            sc.parts.push_back({{x, z, x + cell, z + cell}, top});
        }
    }
    return out;
}

// Clears in `seen` the bit of every chunk the ground hides from `eye`.
void HideFrom(Vec3 eye, const SightGround& g, const std::vector<SightChunk>& chunks, std::vector<uint32_t>& seen,
              SightScratch& s) {
    s.occluders.clear();
    s.targets.clear();
    // Near the eye in small cells, further off in larger ones: each cell of a level is used whole
    // or split into the next finer level's.
    // Coarser cells only from 200 m on, where every tile shows its far level, whose ground they hold.
    constexpr float kFineWithinM[3] = {0.0f, 200.0f, 300.0f};  // a level's cells start this far off
    auto visit = [&](auto&& self, int k, int i, int j) -> void {
        const SightGround::Level& l = g.level[k];
        if (i >= l.nx || j >= l.nz) return;
        const Rect r{g.originX + i * l.size, g.originZ + j * l.size, g.originX + (i + 1) * l.size,
                     g.originZ + (j + 1) * l.size};
        float from, to, nearM, farM;
        const bool outside = Spans(r, eye.x, eye.z, from, to, nearM, farM);
        if (outside && nearM > kSightM) return;
        float low = l.low[static_cast<size_t>(j) * l.nx + i];
        if (k == 0 && outside) {
            // The tile's level as a camera near the eye draws it: its bounds' nearest point, give or
            // take the jitter of its vertices, its trees and the camera's way off the eye.
            const SightGround::Tile& tile = g.tiles[(j / g.tileCells) * g.tilesX + i / g.tileCells];
            auto boxDistance = [&](float grow, float high) {
                const float dx = std::max({tile.r.x0 - grow - eye.x, 0.0f, eye.x - tile.r.x1 - grow}),
                            dz = std::max({tile.r.z0 - grow - eye.z, 0.0f, eye.z - tile.r.z1 - grow}),
                            dy = std::max({tile.low - eye.y, 0.0f, eye.y - high});
                return std::sqrt(dx * dx + dy * dy + dz * dz);
            };
            const float nearLow = g.nearLow[static_cast<size_t>(j) * l.nx + i];
            if (boxDistance(-2.0f, tile.high) + kViewCellReachM < kFarTileM)
                low = nearLow;
            else if (!(boxDistance(2.0f, tile.high + 20.0f) - kViewCellReachM > kFarTileM))
                low = std::isnan(low) || std::isnan(nearLow) ? std::numeric_limits<float>::quiet_NaN() : std::min(low, nearLow);
        }
        if (k > 0 && (!outside || nearM < kFineWithinM[k] || std::isnan(low))) {
            for (int q = 0; q < 4; ++q) self(self, k - 1, 2 * i + (q & 1), 2 * j + (q >> 1));
            return;
        }
        if (!outside || std::isnan(low) || nearM < 0.5f) return;
        const float rise = low - eye.y;
        s.occluders.push_back({farM, from, to, rise / (rise > 0 ? farM : nearM)});
    };
    const SightGround::Level& top = g.level[2];
    const int reach = static_cast<int>(kSightM / top.size) + 1;
    const int ci = static_cast<int>(std::floor((eye.x - g.originX) / top.size)),
              cj = static_cast<int>(std::floor((eye.z - g.originZ) / top.size));
    for (int j = std::max(0, cj - reach); j <= std::min(top.nz - 1, cj + reach); ++j)
        for (int i = std::max(0, ci - reach); i <= std::min(top.nx - 1, ci + reach); ++i) visit(visit, 2, i, j);
    for (size_t c = 0; c < chunks.size(); ++c) {
        float from, to, nearM, farM;
        if (!Spans(chunks[c].bounds, eye.x, eye.z, from, to, nearM, farM) || nearM > kSightM || nearM < 1.0f) continue;
        const float rise = chunks[c].top - eye.y;
        s.targets.push_back({nearM, from, to, rise / (rise > 0 ? nearM : farM), static_cast<int>(c)});
    }
    // By their far ends, to the metre (counted out): within a metre the first too far stops the rest.
    const int metres = static_cast<int>(kSightM) + 64;
    s.firstOfMetre.assign(static_cast<size_t>(metres) + 1, 0);
    for (const auto& o : s.occluders) ++s.firstOfMetre[std::min(metres - 1, static_cast<int>(o.farM)) + 1];
    for (int m = 0; m < metres; ++m) s.firstOfMetre[m + 1] += s.firstOfMetre[m];
    s.sorted.resize(s.occluders.size());
    for (const auto& o : s.occluders) s.sorted[s.firstOfMetre[std::min(metres - 1, static_cast<int>(o.farM))]++] = o;
    std::swap(s.occluders, s.sorted);
    std::sort(s.targets.begin(), s.targets.end(), [](const auto& a, const auto& b) { return a.nearM < b.nearM; });
    s.horizon.Clear();
    size_t o = 0;
    for (const SightScratch::Target& t : s.targets) {
        // Only ground wholly nearer than the chunk can hide it.
        for (; o < s.occluders.size() && s.occluders[o].farM <= t.nearM; ++o)
            s.horizon.Raise(s.occluders[o].from, s.occluders[o].to, s.occluders[o].slope);
        // Its bounds first, then (when they show) the parts it is made of.
        bool shows = s.horizon.Clears(t.from, t.to, t.slope);
        if (shows) {
            shows = false;
            for (const SightChunk::Part& p : chunks[t.chunk].parts) {
                float from, to, nearM, farM;
                if (!Spans(p.r, eye.x, eye.z, from, to, nearM, farM)) {
                    shows = true;
                    break;
                }
                const float rise = p.top - eye.y;
                if (s.horizon.Clears(from, to, rise / (rise > 0 ? nearM : farM))) {
                    shows = true;
                    break;
                }
            }
        }
        if (!shows) seen[t.chunk / 32] &= ~(1u << (t.chunk % 32));
    }
}

// The places along the road a camera rides in (a quad a gap between sections, kEyeAsideM either
// side of the middle) and what can be seen from them, kSectionsPerViewCell gaps sharing one set.
void AddViewCells(eng::Mesh& m, const TerrainField& field, const Sections& s, const eng::Mesh& nearTerrain,
                  const eng::Mesh& farTerrain) {
    const int sections = static_cast<int>(s.centre.size());
    if (sections < 2 || m.chunks.empty() || field.nx < 3 || field.nz < 3) return;
    const SightGround ground = SightGroundOf(field, nearTerrain, farTerrain, kTerrainTileCells);
    const std::vector<SightChunk> chunks = SightChunksOf(m, ground);
    const int words = (static_cast<int>(m.chunks.size()) + 31) / 32;
    const int cells = (sections - 1 + kSectionsPerViewCell - 1) / kSectionsPerViewCell;
    // The eyes over every kSectionsPerViewCell-th section and the last, a view cell seeing what those
    // at either end of it see; the rows of eyes worked out on a few threads.
    const int rows = cells + 1;
    auto sectionOfRow = [&](int r) { return std::min(sections - 1, r * kSectionsPerViewCell); };
    std::vector<uint32_t> seenFromRow(static_cast<size_t>(rows) * words, 0u);
    auto work = [&](int from, int step) {
        SightScratch scratch;
        std::vector<uint32_t> seen(static_cast<size_t>(words));
        for (int r = from; r < rows; r += step) {
            const int k = sectionOfRow(r);
            uint32_t* out = seenFromRow.data() + static_cast<size_t>(r) * words;
            for (float aside : {-kEyeAsideM, 0.0f, kEyeAsideM}) {
                std::fill(seen.begin(), seen.end(), ~0u);
                HideFrom(s.centre[k] + s.right[k] * aside + Vec3(0, kEyeOverRoadM, 0), ground, chunks, seen, scratch);
                for (int w = 0; w < words; ++w) out[w] |= seen[w];
            }
        }
    };
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work, t, threads);
    work(0, threads);
    for (std::thread& t : pool) t.join();
    m.visibleChunks.assign(static_cast<size_t>(cells) * words, 0u);
    for (int v = 0; v < cells; ++v) {
        const int a = v * kSectionsPerViewCell, b = std::min(sections - 1, a + kSectionsPerViewCell);
        uint32_t* out = m.visibleChunks.data() + static_cast<size_t>(v) * words;
        for (int r : {v, v + 1})
            for (int w = 0; w < words; ++w) out[w] |= seenFromRow[static_cast<size_t>(r) * words + w];
        for (int k = a; k < b; ++k) {
            eng::Mesh::ViewCell c;
            const Vec3 p[4] = {s.centre[k] - s.right[k] * kEyeAsideM, s.centre[k] + s.right[k] * kEyeAsideM,
                               s.centre[k + 1] + s.right[k + 1] * kEyeAsideM, s.centre[k + 1] - s.right[k + 1] * kEyeAsideM};
            for (int q = 0; q < 4; ++q) c.corners[q] = eng::Vec2(p[q].x, p[q].z);
            c.topY = std::min(s.centre[k].y, s.centre[k + 1].y) + kEyeOverRoadM;
            c.firstWord = v * words;
            m.viewCells.push_back(c);
        }
    }
}

const std::vector<RoadSectionHint>& RoadHintsFor(const std::string& sceneName) {
    static std::map<std::string, std::vector<RoadSectionHint>> cache;
    auto it = cache.find(sceneName);
    if (it == cache.end()) it = cache.emplace(sceneName, BuildRoadHints(sceneName)).first;
    return it->second;
}

void ApplyFog() {
    eng::RenderSettings::fog = true;
    eng::RenderSettings::fogColor = kHaze;
    eng::RenderSettings::fogStartDistance = kFogStartM;
    eng::RenderSettings::fogEndDistance = kFogEndM;
    eng::RenderSettings::ambientLight = {0.46f, 0.48f, 0.52f, 1.0f};
}

// The landscape of a race road with the given edges: road, lines, posts every 20 m on both sides,
// crowd barriers before and after each finish, trees on gentle grass, the terrain.
std::shared_ptr<eng::Mesh> BuildLandscape(const std::vector<Vec3>& edges, const std::vector<int>& sides,
                                          const std::vector<float>& finishDistances) {
    const TerrainField field = BuildTerrainField(edges, sides);
    const Sections s = SectionsOf(edges, sides);
    const int sections = static_cast<int>(s.centre.size());
    const int stretches = (sections + kSectionsPerChunk - 1) / kSectionsPerChunk;
    const int tilesX = (field.nx + kTerrainTileCells - 1) / kTerrainTileCells,
              tilesZ = (field.nz + kTerrainTileCells - 1) / kTerrainTileCells;
    const int tiles = tilesX * tilesZ;
    const int barrierStretches = (sections + kSectionsPerBarrierChunk - 1) / kSectionsPerBarrierChunk;
    // The stretches: the road's; their lines and posts; their crowd barriers from close by and from
    // afar; then the tiles seen from close by and from afar.
    const int firstTile = 3 * stretches + 2 * barrierStretches;
    const int firstFarRoad = 2 * stretches + 2 * barrierStretches;
    ChunkedMesh world(firstTile + 2 * tiles);
    auto chunkOfSection = [](int k) { return k / kSectionsPerChunk; };
    auto detailOfSection = [&](int k) { return stretches + k / kSectionsPerChunk; };
    auto barrierOfSection = [&](int k) { return 2 * stretches + k / kSectionsPerBarrierChunk; };
    auto chunkOfCell = [&](int i, int j) {
        return firstTile + (j / kTerrainTileCells) * tilesX + i / kTerrainTileCells;
    };
    auto farChunkOfCell = [&](int i, int j) { return chunkOfCell(i, j) + tiles; };
    for (int c = 0; c < stretches; ++c) {
        world.SetRange(stretches + c, 0.0f, kRoadDetailM);
        world.SetRange(c, 0.0f, kRoadDetailM);
        world.SetRange(firstFarRoad + c, kRoadDetailM, std::numeric_limits<float>::infinity());
        world.ShareBounds(c, firstFarRoad + c);
    }
    for (int c = 2 * stretches; c < 2 * stretches + barrierStretches; ++c) {
        world.SetRange(c, 0.0f, kBarrierDetailM);
        world.SetRange(c + barrierStretches, kBarrierDetailM, std::numeric_limits<float>::infinity());
        world.ShareBounds(c, c + barrierStretches);
    }
    for (int t = firstTile; t < firstTile + tiles; ++t) {
        world.SetRange(t, 0.0f, kFarTileM);
        world.SetRange(t + tiles, kFarTileM, std::numeric_limits<float>::infinity());
        world.ShareBounds(t, t + tiles);
    }
    const eng::Mat4 identity(1.0f);

    // Two triangles per gap between sections, in order.
    world.Add(*BuildRoadMesh(edges), identity, [&](int t) { return chunkOfSection(t / 2); });
    std::vector<int> sectionOf;
    const auto distantRoad = DistantRoadMesh(edges, kDistantRoadToleranceM, kSectionsPerChunk, sectionOf);
    world.Add(*distantRoad, identity, [&](int t) { return firstFarRoad + chunkOfSection(sectionOf[t]); });
    for (int c = 0; c < stretches; ++c) {
        const int from = c * kSectionsPerChunk, to = std::min(sections, from + kSectionsPerChunk + 1);
        world.Add(*RoadLines(edges, from, to), identity, stretches + c);
    }

    std::vector<float> dist(s.centre.size(), 0.0f);
    for (size_t k = 1; k < s.centre.size(); ++k) dist[k] = dist[k - 1] + glm::length(s.centre[k] - s.centre[k - 1]);
    const auto post = PostMesh();
    float nextPost = 5.0f;
    for (int k = 0; k < sections; ++k) {
        if (dist[k] < nextPost) continue;
        nextPost += 20.0f;
        for (float side : {-1.0f, 1.0f})
            world.Add(
                *post,
                Placement(s.centre[k] + s.right[k] * side * (kRoadWidthM * 0.5f + 0.7f) - Vec3(0, 0.05f, 0),
                          eng::Quaternion::LookRotation(s.forward[k])),
                detailOfSection(k));
    }
    // Crowd barriers on both sides of the last 150 m before each finish and 20 m after it.
    const auto barrier = CrowdBarrierMesh(), distantBarrier = DistantCrowdBarrierMesh();
    for (float finish : finishDistances) {
        for (int k = 0; k < sections; ++k) {
            if (dist[k] < finish - 150.0f || dist[k] > finish + 20.0f) continue;
            if (k % 2 != 0 && k + 1 < sections) continue;  // every other section, about 2.4 m apart
            if (std::fmod(dist[k], 2.4f) > 1.8f) continue;
            for (float side : {-1.0f, 1.0f}) {
                const eng::Mat4 place =
                    Placement(s.centre[k] + s.right[k] * side * (kRoadWidthM * 0.5f + 0.5f),
                              eng::Quaternion::LookRotation(s.forward[k]));
                world.Add(*barrier, place, barrierOfSection(k));
                world.Add(*distantBarrier, place, barrierOfSection(k) + barrierStretches);
            }
        }
    }
    // Trees on gentle grass, away from the road, thinning out with distance; full ones near the road,
    // where they are seen from close by, a single cone further off.
    const auto fullTree = TreeMesh(3), farTree = TreeMesh(1);
    const auto distantFullTree = DistantTreeMesh(3), distantFarTree = DistantTreeMesh(1);
    for (int j = 1; j + 1 < field.nz; ++j)
        for (int i = 1; i + 1 < field.nx; ++i) {
            if (!field.Has(i, j)) continue;
            const int at = j * field.nx + i;
            float d = field.roadDistance[at];
            if (d < 8.0f || d > 140.0f) continue;
            float chance = d < 40.0f ? 0.16f : 0.07f;
            if (Hash01(i, j, 21) > chance) continue;
            float gx = (field.height[at + 1] - field.height[at - 1]) / (2 * field.cell);
            float gz = (field.height[at + field.nx] - field.height[at - field.nx]) / (2 * field.cell);
            if (gx * gx + gz * gz > 0.36f) continue;
            Vec3 p(field.originX + i * field.cell + (Hash01(i, j, 22) - 0.5f) * 4.0f, field.height[at] - 0.2f,
                   field.originZ + j * field.cell + (Hash01(i, j, 23) - 0.5f) * 4.0f);
            float sc = 0.8f + 0.6f * Hash01(i, j, 25);
            const eng::Mat4 place = Placement(p, eng::Quaternion::Euler(0, Hash01(i, j, 24) * 360.0f, 0), sc);
            world.Add(d < 40.0f ? *fullTree : *farTree, place, chunkOfCell(i, j));
            world.Add(d < 40.0f ? *distantFullTree : *distantFarTree, place, farChunkOfCell(i, j));
        }

    float top = -1e9f;
    for (const Vec3& v : edges) top = std::max(top, v.y);
    const TerrainTiling tiling{kTerrainTileCells, kFarCoarseBeyondM};
    std::vector<int> cellOf;
    const auto terrain = TerrainMesh(field, top + 110.0f, &cellOf, kCoarseTerrainBeyondM, tiling);
    world.Add(*terrain, identity,
              [&](int t) { return chunkOfCell(cellOf[t] % field.nx, cellOf[t] / field.nx); });
    cellOf.clear();
    const auto farTerrain = TerrainMesh(field, top + 110.0f, &cellOf, kFarCoarseBeyondM, tiling);
    world.Add(*farTerrain, identity,
              [&](int t) { return farChunkOfCell(cellOf[t] % field.nx, cellOf[t] / field.nx); });
    auto landscape = world.Finish("Landscape");
    AddViewCells(*landscape, field, s, *terrain, *farTerrain);
    return landscape;
}

}  // namespace

namespace {

// Barriers on both edges of the road, 2.061 m long (the spacing the course builder places them at),
// reaching back from the barrier's place along the road; the right one turned round.
std::shared_ptr<eng::Mesh> ArrivalBarrierMesh() {
    static std::shared_ptr<eng::Mesh> mesh;
    if (mesh) return mesh;
    MeshKit k(1, false);
    for (float side : {-1.0f, 1.0f}) {
        const Vec3 at(side * (kRoadWidthM * 0.5f + 0.45f), 0, -1.03f);
        // The half's own space into the barrier's: turned by 180 degrees about y on the right.
        auto place = [&](Vec3 p) { return at + (side > 0 ? Vec3(-p.x, p.y, -p.z) : p); };
        auto turn = [&](Vec3 d) { return side > 0 ? Vec3(-d.x, d.y, -d.z) : d; };
        auto prism = [&](Vec3 a, Vec3 b, eng::Vec2 size, Vec3 up, Color32 c) {
            k.Prism(place(a), place(b), size, size, turn(up), 0, 0, c);
        };
        const float L = 2.0f;
        for (float z : {-L / 2, L / 2}) prism({0, 0, z}, {0, 1.15f, z}, {0.06f, 0.06f}, {0, 0, 1}, {190, 190, 196, 255});
        prism({0, 0.55f, -L / 2}, {0, 0.55f, L / 2}, {0.04f, 0.9f}, {0, 1, 0}, {210, 30, 40, 255});
        prism({-0.022f, 0.55f, -0.6f}, {-0.022f, 0.55f, 0.6f}, {0.01f, 0.3f}, {0, 1, 0}, {250, 250, 250, 255});
    }
    return mesh = k.Finish("ArrivalBarrier");
}

// A finish barrier where the course placed it: its geometry joins the finish line's mesh, so the
// whole finish draws as one.
class ArrivalBarrierPiece : public eng::Component {
public:
    void Start() override {
        enabled = false;
        const GameRoot* root = eng::FindObjectOfType<GameRoot>();
        GameObject* line = root && root->RaceRoot ? root->RaceRoot->ArrivalLine.get() : nullptr;
        auto* filter = line ? line->GetComponent<eng::MeshFilter>() : nullptr;
        if (!filter) return;
        std::shared_ptr<eng::Mesh> mesh = filter->mesh();  // the line's own copy from the first barrier on
        const eng::Mat4 toLine = line->transform()->worldToLocalMatrix() * transform()->localToWorldMatrix();
        const glm::mat3 turn(toLine);
        const eng::Mesh& piece = *ArrivalBarrierMesh();
        if (mesh->submeshes.empty()) mesh->submeshes.resize(1);
        const int base = static_cast<int>(mesh->vertices.size());
        for (size_t i = 0; i < piece.vertices.size(); ++i) {
            mesh->vertices.push_back(Vec3(toLine * eng::Vec4(piece.vertices[i], 1.0f)));
            mesh->normals.push_back(eng::Vector3::Normalize(turn * piece.normals[i]));
            mesh->colors32.push_back(piece.colors32[i]);
        }
        for (int i : piece.submeshes[0]) mesh->submeshes[0].push_back(base + i);
        mesh->MarkChanged();
    }
};

}  // namespace

void BuildArrivalBarrier(GameObject& root) {
    if (SceneryEnabled()) root.AddComponent<ArrivalBarrierPiece>();
}

void BuildFinishLine(GameObject& root) {
    if (!SceneryEnabled()) return;
    // A chequered band across the road and an arch over it, in the line's own space (x across).
    MeshKit k(1, false);
    const float half = kRoadWidthM * 0.5f, depth = 0.6f;
    const int squares = 16;
    for (int i = 0; i < squares; ++i)
        for (int j = 0; j < 2; ++j) {
            float x0 = -half + kRoadWidthM * i / squares, x1 = -half + kRoadWidthM * (i + 1) / squares;
            float z0 = -depth / 2 + depth * j / 2, z1 = z0 + depth / 2;
            Color32 c = (i + j) % 2 ? Color32{20, 20, 22, 255} : Color32{245, 245, 245, 255};
            k.Quad({x0, 0.035f, z0}, {x0, 0.035f, z1}, {x1, 0.035f, z1}, {x1, 0.035f, z0}, 0, c);
        }
    const Color32 red{205, 25, 35, 255}, white{245, 245, 245, 255};
    for (float s : {-1.0f, 1.0f})
        k.Prism({s * (half + 0.6f), 0, 0}, {s * (half + 0.6f), 5.2f, 0}, {0.35f, 0.35f}, {0.3f, 0.3f},
                {0, 0, 1}, 0, 0, red);
    k.Prism({-(half + 0.9f), 4.7f, 0}, {half + 0.9f, 4.7f, 0}, {0.25f, 1.1f}, {0.25f, 1.1f}, {0, 1, 0}, 0, 0,
            red);
    k.Prism({-(half + 0.9f), 4.7f, 0}, {half + 0.9f, 4.7f, 0}, {0.27f, 0.3f}, {0.27f, 0.3f}, {0, 1, 0}, 0, 0,
            white);
    SetMesh(root, k.Finish("FinishLine"), SharedMaterial("Scenery"));
}

const TerrainField* BuildBackdropScenery(const std::string& key, GameObject& road,
                                         const std::vector<int>& sides, const TerrainExtent& extent) {
    // The road mesh's vertices are its edges, as the road builder made them.
    const auto* roadFilter = road.GetComponent<eng::MeshFilter>();
    if (!roadFilter || !roadFilter->sharedMesh) return nullptr;
    const std::vector<Vec3>& edges = roadFilter->sharedMesh->vertices;
    if (edges.size() < 4) return nullptr;

    ApplyFog();

    SetMesh(*AddChild(road, "RoadLines"), RoadLines(edges), SharedMaterial("RoadLines"));

    // The field and its mesh are the same for every load of the scene: built once.
    static std::map<std::string, std::shared_ptr<eng::Mesh>> terrains;
    static std::map<std::string, TerrainField> fields;
    if (!terrains.count(key)) {
        fields[key] = BuildTerrainField(edges, sides, extent);
        float top = -1e9f;
        for (const Vec3& v : edges) top = std::max(top, v.y);
        terrains[key] = TerrainMesh(fields[key], top + 110.0f);
    }
    SetMesh(*GameObject::Create("Terrain"), terrains[key], SharedMaterial("Terrain"));

    GameObject* sky = GameObject::Create("Sky");
    SetMesh(*sky, SkyMesh(), SkyMaterial());
    return &fields[key];
}

void BuildRaceScenery(const std::string& sceneName, GameObject& road,
                      const std::vector<float>& finishDistances) {
    const auto* roadFilter = road.GetComponent<eng::MeshFilter>();
    if (!roadFilter || !roadFilter->sharedMesh || roadFilter->sharedMesh->vertices.size() < 4) return;
    ApplyFog();
    // The same for every load of the scene: built once. The landscape draws the road, so a renderer
    // of the road's own stays off; its mesh is still what the course is built from.
    static std::map<std::string, std::shared_ptr<eng::Mesh>> landscapes;
    auto& landscape = landscapes[sceneName];
    if (!landscape) {
        std::vector<int> sides;
        for (const auto& h : RoadHintsFor(sceneName)) sides.push_back(h.mountainSide);
        landscape = BuildLandscape(roadFilter->sharedMesh->vertices, sides, finishDistances);
    }
    if (auto* r = road.GetComponent<eng::MeshRenderer>()) r->enabledRender = false;
    SetMesh(*GameObject::Create("Landscape"), landscape, SharedMaterial("Landscape"));
    SetMesh(*GameObject::Create("Sky"), SkyMesh(), SkyMaterial());
}

}  // namespace content
