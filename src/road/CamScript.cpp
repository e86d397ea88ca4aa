// The race camera's follow step.
#include "road/CamScript.h"

#include "flow/GameRoot.h"
#include "platform/core/Engine.h"
#include "platform/core/Render.h"
#include "race/Cyclists.h"

void CamScript::FixedUpdate() {
    if (!eng::Display::Drawn()) return StopFixedUpdates();  // a view nobody sees need not follow
    GameRoot* root = GameRoot::Instance();
    if (!root || !root->Cyclists) return;
    if (!PlayerEntity) {
        for (const auto& c : root->Cyclists->C)
            if (c && c->type_player) {
                PlayerEntity = c->Model.get();
                break;
            }
    }
    if (!PlayerEntity) return;
    const float dt = eng::Time::fixedDeltaTime();
    eng::Transform* rider = PlayerEntity->transform();
    eng::Transform* cam = transform();
    // A fresh velocity every tick: each tick closes the same share of the distance left.
    eng::Vec3 v(0.0f);
    eng::Vec3 target = rider->position() + rider->up() * 1.5f - rider->forward() * 1.0f;
    eng::Vec3 f0 = cam->forward();
    cam->SetPosition(eng::Vector3::SmoothDamp(cam->position(), target, v, 0.05f, dt));
    cam->LookAt(rider->position() + rider->forward() * 1.25f, eng::Vector3::up);
    cam->SetForward(eng::Vector3::SmoothDamp(f0, cam->forward(), v, 0.05f, dt));
}
