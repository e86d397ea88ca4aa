// The look of a race scene around its road: the road's asphalt and lines, the terrain on both sides
// (mountain slopes, rock, grass, snow), the sky with distant mountains, light and fog, and the
// roadside scenery (posts, trees, crowd barriers), merged into one landscape at load.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Render.h"

namespace content {

// Fog and haze colour: the horizon of the sky, so distant terrain fades into it.
inline constexpr eng::Color kHaze{0.78f, 0.84f, 0.9f, 1.0f};
inline constexpr float kFogStartM = 70.0f, kFogEndM = 420.0f;

// The road's mesh with the given edge vertices (2k left, 2k+1 right): triangles between the pairs
// and asphalt colours; the vertices stay as given, pairs in order, for the course builder.
std::shared_ptr<eng::Mesh> BuildRoadMesh(const std::vector<eng::Vec3>& edges);
std::shared_ptr<eng::Material> RoadMaterial();

// Whether race scenes get the scenery below. Off unless a program that draws turns it on: the
// simulator and the tests run races headless and the scenery only exists to be seen (it draws no
// random numbers and nothing of the race reads it).
void EnableScenery(bool on);
bool SceneryEnabled();

// The landscape around the road, into the scene being built, shaped by the edges in `road`'s mesh:
// one mesh in stretches along the road (the road itself, its lines, posts, crowd barriers, trees and
// terrain), which takes over drawing the road, then the sky and fog. `finishDistances` are the course
// distances (from the road's first section) of the races' finishes on this road, where crowd barriers
// stand.
void BuildRaceScenery(const std::string& sceneName, eng::GameObject& road,
                      const std::vector<float>& finishDistances);

// The part of the above that any road gets: fog, lines, terrain (built once per `key`) and sky, with
// the hillside on the side each section's `mountainSide` says. Null when the road has no mesh.
struct TerrainField;
// How far from the road the terrain reaches and the size of its cells, m.
struct TerrainExtent {
    float reachM = 300.0f;
    float cellM = 8.0f;
};
const TerrainField* BuildBackdropScenery(const std::string& key, eng::GameObject& road,
                                         const std::vector<int>& mountainSide, const TerrainExtent& extent = {});

// The geometry of the finish barrier and line, when something draws: a barrier adds its own to the
// line's mesh where the course placed it, so the finish is one mesh.
void BuildArrivalBarrier(eng::GameObject& root);
void BuildFinishLine(eng::GameObject& root);

// The terrain's height field, exposed for tests: the height at (x, z), and whether it was built there.
struct TerrainField {
    float originX = 0, originZ = 0, cell = 8;
    int nx = 0, nz = 0;
    std::vector<float> height;
    std::vector<float> roadDistance;  // horizontal distance to the nearest road section, m
    std::vector<int> nearestSection;  // that section's index (0 where none is near)
    bool Has(int i, int j) const { return roadDistance[j * nx + i] < 1e8f; }
};
TerrainField BuildTerrainField(const std::vector<eng::Vec3>& edges, const std::vector<int>& mountainSide,
                               const TerrainExtent& extent = {});

}  // namespace content
