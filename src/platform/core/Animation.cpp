// Clip lookup and sampling.
#include "platform/core/Animation.h"

#include <cmath>
#include <map>

namespace eng {

namespace {
// Keeps animation clips by name and samples bone rotations from them. The map is built on first
// use, so clips can be registered during static initialisation.
std::map<std::string, std::shared_ptr<const AnimationClip>>& Registry() {
    static std::map<std::string, std::shared_ptr<const AnimationClip>> clips;
    return clips;
}
}  // namespace

const AnimationClip::Track* AnimationClip::Find(const std::string& bone) const {
    for (const Track& t : tracks)
        if (t.bone == bone) return &t;
    // A bone the clip does not move has no track.
    return nullptr;
}

Quat AnimationClip::Sample(const Track& track, float phase) const {
    int n = static_cast<int>(track.rotations.size());
    if (n == 0) return Quaternion::identity();
    float p = phase - std::floor(phase);
    // With 4 keys, phase 1.9 wraps to 0.9 and k is 3.6: key 3 is blended 0.6 of the way to key 0,
    // which closes the cycle. The modulo also covers a wrapped phase that rounds up to 1.
    float k = p * static_cast<float>(n);
    int a = static_cast<int>(k) % n;
    int b = (a + 1) % n;
    return glm::slerp(track.rotations[a], track.rotations[b], k - std::floor(k));
}

void AnimationClips::Register(std::shared_ptr<AnimationClip> clip) {
    if (clip) Registry()[clip->name] = std::move(clip);
}

std::shared_ptr<const AnimationClip> AnimationClips::Find(const std::string& name) {
    auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second;
}

void AnimationClips::Clear() {
    Registry().clear();
}

}  // namespace eng
