// roadWP: the course of one race, derived from the road mesh (waypoints, road frame, slope, wind),
// the finish line and barriers placed on it, and the course profile shown in the race HUD.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"

namespace eng {
class Mesh;
}

// One waypoint of the course: the middle of a cross-section of the road and the segment to the next
// waypoint. The last waypoint closes the course and has a position only.
struct WPc {
    eng::Vec3 wp{0.0f};
    eng::Vec3 rfwd{0.0f};  // unit direction to the next waypoint
    eng::Vec3 rUp{0.0f};   // road frame at this waypoint
    eng::Vec3 rRight{0.0f};
    float lgth = 0.0f;           // m to the next waypoint
    float incli = 0.0f;          // slope in percent, positive uphill
    float windStr = 0.0f;        // wind force on the segment, positive against the travel
    eng::Vec3 WindDir{0.0f};     // where the air moves; the same in every waypoint
    float distFromStart = 0.0f;  // m from the first waypoint
};

// Values derived from one waypoint for the per-step code, so that it only looks them up.
struct WPFrame {
    eng::Quat frame{1.0f, 0.0f, 0.0f, 0.0f};  // the road frame as a rotation: forward rfwd, up rUp
    float bendTan = 0.0f;  // tangent of the bend to the next waypoint's rfwd, positive to the right
};

class roadWP : public eng::Component {
public:
    // The course; empty until the start-up has built it and after DestroyRwps.
    std::vector<WPc> Rwps;
    std::shared_ptr<eng::Mesh> meshProfile;
    eng::Ref<eng::GameObject> GOProfile;

    static eng::Vec3 getWPForwardDir(const WPc& A, const WPc& B);
    static float getWPLength(const WPc& A, const WPc& B);
    static float getWPincli(const WPc& A, const WPc& B);
    // Percent of the wind's force acting along the travel, from the angle (0..180 degrees) between
    // the travel and the wind: 50..100 against it from 90 degrees, none from 60 to 90, -50..-100 with
    // it up to 60 degrees. The jumps at 60 and 90 degrees are part of the model.
    static float getWindFactor(float alphaDeg);

    // Draws the race's wind and turns road vertices (edge pairs along the road) into Rwps, placing the
    // finish line and barriers. The start-up does this from the mesh of GameRoot.Road; fixtures and
    // tools may call it directly with their own vertices before the start-up runs, which then only
    // builds the profile.
    void BuildCourse(const std::vector<eng::Vec3>& vertices);
    bool RwpsExist() const { return rwpsExist_; }
    // One per waypoint of Rwps; derived again if Rwps has changed length since.
    const std::vector<WPFrame>& Frames();
    // The first segment of the course where the wind's factor (getWindFactor) is largest in size:
    // that factor and the segment's windStr. Both 0 without wind on the course.
    struct WindPeak {
        float factor = 0.0f;
        float windStr = 0.0f;
    };
    WindPeak windPeak() const { return windPeak_; }

    // The race's elevation band under the race camera and the player's progress marker.
    void CreateMeshProfile();
    void DestroyRwps();

    void Start() override;

private:
    void DeriveFrames();
    void DeriveBends();

    bool rwpsExist_ = false;
    WindPeak windPeak_;
    std::vector<WPFrame> frames_;
};
