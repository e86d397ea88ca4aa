// The two markers' looks: the player's arrow over the rider's head, in the team colour, and the bar
// that shows the player's progress on the course profile.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Render.h"
#include "platform/ui/UI.h"

namespace content {

// Shapes the marker's mesh once it hangs under the rider: the marker's own placement under the head
// bone is tilted and scaled unevenly, so the arrow is built in the rider's space and carried back
// through that placement, and stands upright above the head facing the chase camera.
class PlayerMarkerShape : public eng::Component {
public:
    int team = 1;  // livery whose jersey colour the arrow takes; the player's profile sets it

    void LateUpdate() override;

    // The arrow in the rider model's space (metres; ground at y 0, riding along +z): a head pointing
    // down at `tip` and a shaft, in the jersey colour over a white rim; flat, facing -z.
    static void AppendArrow(eng::Mesh& mesh, eng::Vec3 tip, eng::Color32 fill, eng::Color32 rim);

private:
    bool shaped_ = false;
};

// Shapes the course profile's marker to the band it moves along: the marker keeps the placement the
// race gives it (centred at one height, as tall as the profile plus a margin), and its bar is drawn
// over the band's own height only, so it never reaches out of the profile's strip.
//
// It also draws the profile in the race HUD's strip (`kProfileStripElement`): the strip's panel, the
// faint hillside, the band and the marker as flat shapes of the HUD, in the colours of their
// materials, so the whole HUD stays one batch. The strip is redrawn when the band or its squeeze
// changes; the marker's four corners follow the marker's place along the band every frame.
class ProfileMarkerShape : public eng::Component {
public:
    void LateUpdate() override;

private:
    void DrawStrip(const eng::Mesh* band);

    float shapedY_ = 0.0f, shapedScale_ = 0.0f;
    const eng::Mesh* shapedBand_ = nullptr;
    // Its own filter and its parent's band, looked up again only when gone or the parent changed.
    eng::Ref<eng::MeshFilter> filter_, band_;
    const eng::Transform* bandParent_ = nullptr;
    // The HUD's strip, looked up once; what it was last drawn from.
    eng::Ref<eng::UIShape> strip_;
    bool stripLooked_ = false;
    const eng::Mesh* stripBand_ = nullptr;
    float stripSqueeze_ = 0.0f, stripMarkerX_ = 0.0f;
    float bandLo_ = 0.0f, bandHi_ = 0.0f;  // the band's height range, in its units
};

// The HUD element the course profile is drawn in, and how the profile's units map into it: the
// band's own units (along the course, one per 8 m; upwards, one per metre before the squeeze of a
// tall profile) at `kProfileUnitPx` reference pixels each, from the strip's left at
// `kProfileLeftPx`, the lowest band's bottom `kProfileFloorPx` above the strip's bottom. These
// match the strip as it showed in front of the camera of a portrait window.
inline constexpr std::string_view kProfileStripElement = "ProfileStrip";
inline constexpr float kProfileUnitPx = 3.7f;
inline constexpr float kProfileLeftPx = 151.0f;
inline constexpr float kProfileFloorPx = 7.0f;

// The team whose model the race gives the player for a profile colour (1 to 5; outside, the nearest).
int PlayerTeam(int riderColor);

}  // namespace content
