// Build tool: writes the race roads' vertices and hints, as worked out by content/RoadGeneration.cpp,
// and the shapes of their courses' segments in both directions (road/CourseShape.cpp), into a source
// file the game compiles, so no run integrates a road or works out its course's frames. Floats are
// written in hexadecimal, which reads back to the same bits; the shapes as their bit patterns, since
// a shape may hold a value no literal spells.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "content/RoadGeneration.h"
#include "road/CourseShape.h"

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
    for (const bool reverse : {false, true}) {
        const std::vector<SegmentShape> shapes = CourseShapes(CourseWaypoints(v, reverse));
        std::vector<uint32_t> words(shapes.size() * kSegmentShapeWords);
        std::memcpy(words.data(), shapes.data(), words.size() * sizeof(uint32_t));
        std::fprintf(out, "constexpr uint32_t k%s%sShapes[] = {\n", name, reverse ? "Reverse" : "Forward");
        for (size_t i = 0; i < words.size(); i += kSegmentShapeWords) {
            std::fprintf(out, "   ");
            for (size_t k = 0; k < kSegmentShapeWords; ++k) std::fprintf(out, " 0x%08xu,", words[i + k]);
            std::fprintf(out, "\n");
        }
        std::fprintf(out, "};\n");
    }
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
