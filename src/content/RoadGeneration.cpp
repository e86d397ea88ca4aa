// Generation of the two race roads from a table of straights and bends. The build bakes its results
// into the game (tools/BakeRoads.cpp), so no run pays for the integration; the tests check the two agree.
#include "content/RoadGeneration.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace content {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A road is laid out as a chain of pieces, each either a straight or a bend, each with its own grade.
// Bends ease in and out over clothoid-like ramps so the curvature never jumps; grades are blended over
// a moving window so crests and dips are rounded. Headings are in radians, 0 along +z, positive
// turning right (towards +x).
struct Piece {
    double lengthM;   // straights only; a bend's length follows from its angle and radius
    double turnDeg;   // 0 for a straight; positive to the right
    double radiusM;   // tightest radius of a bend
    double gradePct;  // positive uphill in the road's forward direction
};

constexpr Piece Straight(double lengthM, double gradePct) {
    return {lengthM, 0.0, 0.0, gradePct};
}
constexpr Piece Bend(double turnDeg, double radiusM, double gradePct) {
    return {0.0, turnDeg, radiusM, gradePct};
}

struct RoadDesign {
    std::string_view scene;
    const Piece* pieces;
    std::size_t pieceCount;
};

constexpr double kBendRampM = 10.0;       // length over which a bend tightens to its radius
constexpr double kGradeBlendM = 40.0;     // window over which grade changes are blended
constexpr double kSectionSpacingM = 1.8;  // horizontal distance between cross-sections (at most)
constexpr int kSubstepsPerSection = 16;

// clang-format off
// The pass: out of the western valley, up a stack of four hairpins and along a shoulder to the col
// in the middle of the road, then down a stack of four hairpins into the eastern valley.
constexpr Piece kPassPieces[] = {
    Straight(120, 2.0),
    Bend(25, 150, 3.0),
    Straight(160, 5.0),
    Bend(-35, 100, 6.0),
    Straight(140, 8.0),
    Bend(-180, 16, 5.5),
    Straight(130, 10.0),
    Bend(180, 17, 5.5),
    Straight(130, 10.0),
    Bend(-180, 16, 5.5),
    Straight(130, 10.5),
    Bend(180, 18, 5.5),
    Straight(140, 9.5),
    Bend(60, 60, 8.0),
    Straight(200, 9.0),
    Bend(-45, 80, 7.0),
    Straight(150, 6.5),
    Bend(30, 120, 4.0),
    Straight(120, 2.5),
    Straight(120, -2.5),
    Bend(-40, 100, -4.0),
    Straight(200, -7.0),
    Bend(180, 16, -5.0),
    Straight(140, -8.0),
    Bend(-180, 17, -5.0),
    Straight(140, -8.0),
    Bend(180, 16, -5.0),
    Straight(140, -7.5),
    Bend(-180, 18, -5.0),
    Straight(160, -7.0),
    Bend(50, 90, -4.0),
    Straight(250, -3.0),
    Bend(-30, 150, -2.0),
    Straight(250, -1.5),
};

// The valley road: down from a shoulder by a stack of three hairpins, along the hillside over a
// short rise, down two more hairpins and out along the valley floor over two more rises.
constexpr Piece kValleyPieces[] = {
    Straight(60, -2.0),
    Bend(30, 100, -5.0),
    Straight(150, -8.0),
    Bend(-180, 16, -5.0),
    Straight(140, -9.0),
    Bend(180, 17, -5.0),
    Straight(140, -9.5),
    Bend(-180, 16, -5.0),
    Straight(150, -9.0),
    Bend(70, 50, -6.0),
    Straight(200, -7.0),
    Bend(-50, 80, -4.0),
    Straight(150, 4.0),
    Bend(40, 90, 3.0),
    Straight(200, -6.0),
    Bend(180, 18, -5.0),
    Straight(130, -10.0),
    Bend(-180, 16, -5.0),
    Straight(160, -9.0),
    Bend(-60, 70, -4.0),
    Straight(250, -3.0),
    Bend(35, 120, 3.0),
    Straight(150, 4.0),
    Bend(-30, 150, -2.0),
    Straight(140, -4.0),
    Straight(90, 2.5),
    Straight(70, -4.0),
    Bend(45, 100, -3.0),
    Straight(250, -2.0),
    Bend(-40, 120, -2.5),
    Straight(300, -2.0),
};
// clang-format on

constexpr RoadDesign kDesigns[] = {
    {kPassSceneName, kPassPieces, std::size(kPassPieces)},
    {kValleySceneName, kValleyPieces, std::size(kValleyPieces)},
};

// A piece resolved along the road: where it starts, how long it is, how it turns.
struct LaidPiece {
    double startM;  // horizontal distance from the road's start
    double lengthM;
    double headingIn;  // radians
    double curvature;  // signed, 1/m at its tightest (0 for a straight)
    double rampM;      // ease-in and ease-out length of a bend
    double gradePct;
};

class Layout {
public:
    explicit Layout(const RoadDesign& design) {
        double s = 0.0;
        double heading = 0.0;
        for (std::size_t i = 0; i < design.pieceCount; ++i) {
            const Piece& p = design.pieces[i];
            LaidPiece lp{s, p.lengthM, heading, 0.0, 0.0, p.gradePct};
            if (p.turnDeg != 0.0) {
                const double turn = std::abs(p.turnDeg) * kPi / 180.0;
                const double sign = p.turnDeg > 0.0 ? 1.0 : -1.0;
                lp.curvature = sign / p.radiusM;
                // A turn too small for two full ramps is all ramp, peaking at the radius midway.
                lp.rampM = std::min(kBendRampM, turn * p.radiusM);
                lp.lengthM = turn * p.radiusM + lp.rampM;
                heading += sign * turn;
            }
            s += lp.lengthM;
            pieces_.push_back(lp);
        }
        lengthM_ = s;
        // Each piece's end and the integral of the grades up to its start, summed in piece order
        // exactly as a walk over the pieces would sum them.
        double sum = 0.0;
        for (const LaidPiece& p : pieces_) {
            ends_.push_back(p.startM + p.lengthM);
            sumsBefore_.push_back(sum);
            sum += p.lengthM * p.gradePct;
        }
        sumAll_ = sum;
    }

    double LengthM() const { return lengthM_; }

    double Heading(double s) const {
        const LaidPiece& p = PieceAt(s);
        const double u = std::clamp(s - p.startM, 0.0, p.lengthM);
        if (p.curvature == 0.0) return p.headingIn;
        const double a = p.rampM;
        const double arc = p.lengthM - 2.0 * a;
        const double total = p.curvature * (a + arc);
        if (u < a) return p.headingIn + p.curvature * u * u / (2.0 * a);
        if (u <= a + arc) return p.headingIn + p.curvature * (a / 2.0 + (u - a));
        const double v = p.lengthM - u;
        return p.headingIn + total - p.curvature * v * v / (2.0 * a);
    }

    // Signed curvature in 1/m, positive bending right.
    double Curvature(double s) const {
        const LaidPiece& p = PieceAt(s);
        if (p.curvature == 0.0) return 0.0;
        const double u = std::clamp(s - p.startM, 0.0, p.lengthM);
        const double ramp = std::min({u, p.lengthM - u, p.rampM}) / p.rampM;
        return p.curvature * ramp;
    }

    // Grade in percent, the pieces' grades averaged over a window centred on s.
    double Grade(double s) const {
        const double half = kGradeBlendM / 2.0;
        return (CumulativeGrade(s + half, aheadHint_) - CumulativeGrade(s - half, behindHint_)) / kGradeBlendM;
    }

private:
    // The last piece starting at or before s (the first for s before the road), found by walking from
    // the piece of the previous question: the road is sampled in order, so that is at most a step away.
    const LaidPiece& PieceAt(double s) const {
        std::size_t i = pieceHint_;
        while (i + 1 < pieces_.size() && pieces_[i + 1].startM <= s) ++i;
        while (i > 0 && pieces_[i].startM > s) --i;
        pieceHint_ = i;
        return pieces_[i];
    }

    // Integral of the pieces' grades from 0 to s; beyond either end the end grades continue. `hint`
    // is where the caller's previous question of the same kind ended.
    double CumulativeGrade(double s, std::size_t& hint) const {
        if (s <= 0.0) return s * pieces_.front().gradePct;
        // The first piece that ends at or beyond s (the ends never decrease).
        std::size_t i = hint;
        while (i > 0 && ends_[i - 1] >= s) --i;
        while (i < ends_.size() && ends_[i] < s) ++i;
        hint = i;
        if (i < pieces_.size()) return sumsBefore_[i] + (s - pieces_[i].startM) * pieces_[i].gradePct;
        return sumAll_ + (s - lengthM_) * pieces_.back().gradePct;
    }

    std::vector<LaidPiece> pieces_;
    double lengthM_ = 0.0;
    std::vector<double> ends_, sumsBefore_;
    double sumAll_ = 0.0;
    // Where the last lookups ended; they change no result, only where the next search starts.
    mutable std::size_t pieceHint_ = 0, aheadHint_ = 0, behindHint_ = 0;
};

const RoadDesign* FindDesign(const std::string& sceneName) {
    for (const RoadDesign& d : kDesigns) {
        if (d.scene == sceneName) return &d;
    }
    return nullptr;
}

glm::dvec3 Direction(double heading) {
    return {std::sin(heading), 0.0, std::cos(heading)};
}

// Direction() that remembers its last answer: along a straight every sample has the same heading.
class DirectionCache {
public:
    glm::dvec3 operator()(double heading) {
        const auto bits = std::bit_cast<std::uint64_t>(heading);
        if (!valid_ || bits != bits_) {
            valid_ = true;
            bits_ = bits;
            value_ = Direction(heading);
        }
        return value_;
    }

private:
    bool valid_ = false;
    std::uint64_t bits_ = 0;
    glm::dvec3 value_{0.0};
};

// Centre line of a road, one point per cross-section, with the heading and curvature there.
struct Section {
    glm::dvec3 centre;
    double heading;
    double curvature;
    double s;  // horizontal distance from the road's start
};

std::vector<Section> BuildSections(const RoadDesign& design) {
    const Layout layout(design);
    const int count = static_cast<int>(std::ceil(layout.LengthM() / kSectionSpacingM)) + 1;
    const double step = layout.LengthM() / (count - 1);
    const double h = step / kSubstepsPerSection;

    std::vector<Section> sections;
    sections.reserve(static_cast<std::size_t>(count));
    glm::dvec3 centre{0.0};
    DirectionCache direction;
    // A substep's end is often, to the bit, the next substep's start: its values are kept for it.
    double lastB = -1.0, lastBHeading = 0.0, lastBGrade = 0.0;
    for (int k = 0; k < count; ++k) {
        if (k > 0) {
            // Simpson's rule over each substep: the heading and the grade are smooth within it.
            for (int i = 0; i < kSubstepsPerSection; ++i) {
                const double a = step * (k - 1) + h * i;
                const double b = a + h;
                const double m = (a + b) / 2.0;
                const bool known = std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(lastB);
                const double headingA = known ? lastBHeading : layout.Heading(a);
                const double gradeA = known ? lastBGrade : layout.Grade(a);
                const double headingB = layout.Heading(b);
                const double gradeB = layout.Grade(b);
                lastB = b;
                lastBHeading = headingB;
                lastBGrade = gradeB;
                const glm::dvec3 d = direction(headingA) + 4.0 * direction(layout.Heading(m)) +
                                     direction(headingB);
                const double rise = (gradeA + 4.0 * layout.Grade(m) + gradeB) / 100.0;
                centre += d * (h / 6.0);
                centre.y += rise * (h / 6.0);
            }
        }
        const double s = step * k;
        sections.push_back({centre, layout.Heading(s), layout.Curvature(s), s});
    }
    return sections;
}

// The right of a rider riding towards the last section: cross(up, forward).
glm::dvec3 RightOf(double heading) {
    return {std::cos(heading), 0.0, -std::sin(heading)};
}

}  // namespace

std::vector<glm::vec3> GenerateRoadVertices(const std::string& sceneName) {
    const RoadDesign* design = FindDesign(sceneName);
    if (design == nullptr) return {};
    std::vector<glm::vec3> vertices;
    for (const Section& sec : BuildSections(*design)) {
        const glm::dvec3 half = RightOf(sec.heading) * (kRoadWidthM / 2.0);
        vertices.emplace_back(sec.centre - half);
        vertices.emplace_back(sec.centre + half);
    }
    return vertices;
}

std::vector<RoadSectionHint> GenerateRoadHints(const std::string& sceneName) {
    const RoadDesign* design = FindDesign(sceneName);
    if (design == nullptr) return {};
    const std::vector<Section> sections = BuildSections(*design);
    const std::size_t n = sections.size();

    // The hillside shows in the other stretches of road nearby: those higher up lie on the mountain
    // side, those lower down on the valley side. Stretches close along the road say nothing.
    constexpr double kOwnStretchM = 60.0;
    constexpr double kNeighbourhoodM = 60.0;
    constexpr std::size_t kStride = 3;
    std::vector<double> evidence(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        const Section& a = sections[k];
        const glm::dvec3 right = RightOf(a.heading);
        for (std::size_t j = 0; j < n; j += kStride) {
            const Section& b = sections[j];
            if (std::abs(b.s - a.s) < kOwnStretchM) continue;
            glm::dvec3 off = b.centre - a.centre;
            const double rise = off.y;
            off.y = 0.0;
            const double dist = glm::length(off);
            if (dist > kNeighbourhoodM) continue;
            const double lateral = glm::dot(off, right);
            evidence[k] += (lateral > 0.0 ? rise : -rise) / (dist + 10.0);
        }
    }
    // Averaged along the road so the side does not flicker through a bend.
    constexpr std::size_t kSmoothSections = 20;
    constexpr double kClearEvidence = 1.0;
    std::vector<int> side(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t lo = k >= kSmoothSections ? k - kSmoothSections : 0;
        const std::size_t hi = std::min(n - 1, k + kSmoothSections);
        double sum = 0.0;
        for (std::size_t j = lo; j <= hi; ++j) sum += evidence[j];
        const double mean = sum / static_cast<double>(hi - lo + 1);
        if (std::abs(mean) > kClearEvidence) side[k] = mean > 0.0 ? 1 : -1;
    }
    // Where no other stretch is near, the hillside keeps the side of the nearest section that has one.
    std::vector<int> known = side;
    for (std::size_t k = 0; k < n; ++k) {
        if (known[k] != 0) continue;
        for (std::size_t d = 1; d < n; ++d) {
            if (d <= k && known[k - d] != 0) {
                side[k] = known[k - d];
                break;
            }
            if (k + d < n && known[k + d] != 0) {
                side[k] = known[k + d];
                break;
            }
            if (d > k && k + d >= n) break;
        }
        if (side[k] == 0) side[k] = 1;
    }
    std::vector<RoadSectionHint> hints;
    hints.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        hints.push_back({static_cast<float>(sections[k].curvature), side[k]});
    }
    return hints;
}

}  // namespace content
