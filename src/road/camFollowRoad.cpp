// The scenery camera's step along the road's vertices.
#include "road/camFollowRoad.h"

#include "platform/core/Engine.h"

// Walks the camera along one edge of the road by stepping cPoint over the vertex pairs, turning it
// along the edge and starting over at the end.
void camFollowRoad::Update() {
    if (!rm) {
        auto* mf = road ? road->GetComponent<eng::MeshFilter>() : nullptr;
        rm = mf && mf->sharedMesh ? mf->sharedMesh : std::make_shared<eng::Mesh>();
        points = rm->vertices;
    }
    timeleft -= eng::Time::deltaTime();
    const int n = static_cast<int>(points.size());
    if (n == 0) return;  // no road to follow
    bool skipTurn = false;
    if (timeleft <= 0.1f) {
        transform()->SetPosition(points[cPoint] + eng::Vector3::up * 5.0f);
        cPoint += 2;
        if (cPoint >= n) {
            cPoint = 0;
            skipTurn = true;
        }
    }
    if (!skipTurn && cPoint > 2)
        transform()->SetForward(eng::Vector3::Normalize(points[cPoint] - points[cPoint - 2]));
    // At most 0.1 is left after this, so once the first 0.4 s have passed the camera steps on
    // every frame.
    if (timeleft <= 0.0f) timeleft += 0.1f;
}
