// Build tool: writes the race roads' vertices and hints, as worked out by content/RoadGeneration.cpp,
// into a source file the game compiles, so no run integrates a road. Floats are written in hexadecimal,
// which reads back to the same bits.
#include <cstdio>
#include <string>
#include <vector>

#include "content/RoadGeneration.h"

namespace {

bool WriteRoad(FILE* out, const char* name, const std::string& scene) {
    const std::vector<glm::vec3> v = content::GenerateRoadVertices(scene);
    const std::vector<content::RoadSectionHint> hints = content::GenerateRoadHints(scene);
    if (v.empty() || hints.size() * 2 != v.size()) return false;
    std::fprintf(out, "constexpr float k%sVertices[] = {\n", name);
    for (const glm::vec3& p : v) std::fprintf(out, "    %af, %af, %af,\n", p.x, p.y, p.z);
    std::fprintf(out, "};\nconstexpr RoadSectionHint k%sHints[] = {\n", name);
    for (const content::RoadSectionHint& h : hints)
        std::fprintf(out, "    {%af, %d},\n", h.curvature, h.mountainSide);
    std::fprintf(out, "};\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const std::string temp = path + ".tmp";
    FILE* out = std::fopen(temp.c_str(), "w");
    if (!out) {
        std::perror(temp.c_str());
        return 1;
    }
    std::fprintf(out, "// Written by tools/BakeRoads.cpp at build time; not to be edited.\n");
    const bool ok = WriteRoad(out, "Pass", std::string(content::kPassSceneName)) &&
                    WriteRoad(out, "Valley", std::string(content::kValleySceneName));
    if (std::fclose(out) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "%s: could not write the roads\n", path.c_str());
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
