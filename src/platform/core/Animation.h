// Animation clips for skinned models: per-bone local rotations sampled evenly over one cycle. The
// game registers them by name; an Animator names its clip and the backend plays it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/MathUtil.h"

namespace eng {

struct AnimationClip {
    struct Track {
        std::string bone;             // the bone transform's name
        std::vector<Quat> rotations;  // its local rotation at phase k / samples, k = 0 .. samples-1
    };
    std::string name;
    float cyclesPerSecond = 1.0f;  // at animator speed 1
    int samples = 0;
    std::vector<Track> tracks;

    const Track* Find(const std::string& bone) const;
    // The track's rotation at `phase` (any real; wraps into [0, 1)), interpolated between keys.
    Quat Sample(const Track& track, float phase) const;
};

class AnimationClips {
public:
    // Replaces a clip of the same name.
    static void Register(std::shared_ptr<AnimationClip> clip);
    static std::shared_ptr<const AnimationClip> Find(const std::string& name);
    static void Clear();
};

}  // namespace eng
