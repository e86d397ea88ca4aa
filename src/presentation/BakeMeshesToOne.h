// BakeMeshesToOne: when its object starts, merges the visible mesh children into one mesh shown by
// one new child with one material, shared by name for the whole game so later copies reuse it;
// the new child may join a level of the nearest level-of-detail group above.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Render.h"

class BakeMeshesToOne : public eng::Component {
public:
    bool alreadyBaked = false;  // the children are the merged result: only the material is applied
    bool isLOD = false;
    int LOD_ID = 0;
    std::string name;

    void Start() override;

    // The nearest object, from `t` up (itself included), that has a level-of-detail group.
    static eng::GameObject* FindLODRoot(eng::Transform* t);

private:
    void Optimize();
    int GetInstancedId() const;
    std::shared_ptr<eng::Mesh> BakeMeshes();
    void HideFormerMeshes();
    void ReplaceMeshesWith(std::shared_ptr<eng::Mesh> newMesh, int cmid);
    // A new copy of the shared material resource for a new entry.
    static std::shared_ptr<eng::Material> NewMaterial();

    std::vector<std::shared_ptr<eng::Mesh>> meshes;
    std::vector<eng::Mat4> transforms;
};
