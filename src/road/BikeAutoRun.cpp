// The scenery bike's frame step.
#include "road/BikeAutoRun.h"

#include "platform/core/Random.h"

void BikeAutoRun::Update() {
    if (!rm) {
        auto* mf = road ? road->GetComponent<eng::MeshFilter>() : nullptr;
        rm = mf && mf->sharedMesh ? mf->sharedMesh : std::make_shared<eng::Mesh>();
        points = rm->vertices;
        road_dec = eng::Random::Range(0.0f, 5.5f);
        cPoint = 2 * static_cast<int>(eng::Random::Range(1.0f, 20.0f));
        step += eng::Random::Range(-2.0f, 2.0f);
    }
    const int n = static_cast<int>(points.size());
    if (n < 3) return;  // no cross-section to ride between
    // A road shorter than the random start starts from its beginning instead.
    if (cPoint >= n || cPoint < 2) cPoint = 2;
    eng::Vec3 a = points[cPoint - 2], b = points[cPoint];
    eng::Transform* t = transform();
    t->SetPosition(a + (b - a) * (cstep / step) + t->up() * 0.5f);
    if (cstep >= step) {
        cPoint += 2;
        cstep = 1.0f;
    } else {
        cstep += 1.0f;
    }
    if (cPoint >= n) cPoint = 2;
    t->SetForward(eng::Vector3::Normalize(points[cPoint] - points[cPoint - 2]));
    t->Translate(t->right() * road_dec);
}
