// The team-colour painters: each writes its colours into the vertex colours of a copy of its
// object's mesh, one colour per submesh, once per name for the whole game, and hands the shared
// painted mesh and one material to the object. They run when their object is created.
#pragma once

#include <string>

#include "platform/core/Object.h"
#include "platform/core/Render.h"

// Colour of submesh 0; the others keep theirs. Paints the whole copy, every submesh kept.
class MPB_1Col : public eng::Component {
public:
    std::string name;
    eng::Color Color1{0, 0, 0, 0};
    void Awake() override;
};

// Colours of submeshes 0 and 1 into a single-submesh mesh of positions, triangles and normals.
class MPB_2Col : public eng::Component {
public:
    std::string name;
    eng::Color Color1{0, 0, 0, 0}, Color2{0, 0, 0, 0};
    void Awake() override;
};

// Colours of submeshes 0 to 4; submeshes beyond take Color5.
class MPB_5Col : public eng::Component {
public:
    std::string name;
    eng::Color Color1{0, 0, 0, 0}, Color2{0, 0, 0, 0}, Color3{0, 0, 0, 0}, Color4{0, 0, 0, 0},
        Color5{0, 0, 0, 0};
    void Awake() override;
};

// A skinned rider: colours of submeshes 0 to 2 (beyond: Color3), keeping bind poses and bone weights
// so the painted mesh still follows its skeleton; the renderer takes the shared material.
class RiderColorsScript : public eng::Component {
public:
    std::string name;
    eng::Color Color1{0, 0, 0, 0}, Color2{0, 0, 0, 0}, Color3{0, 0, 0, 0};
    void Awake() override;
};
