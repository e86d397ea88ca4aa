// Road surface, terrain, sky and roadside scenery of the race scenes.
#include "content/Scenery.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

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
    return world.Finish("Landscape");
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
