// CustomMesh: a mesh made at run time (painted or merged), shared by name for the whole game in
// GameRoot.Meshes with the materials every object using it receives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Render.h"

struct CustomMesh {
    std::string name;
    std::shared_ptr<eng::Mesh> mesh;  // none for an entry of already merged children
    int RenderPriority = 0;           // render queue of the entry's materials: 2001 + entries before it
    std::vector<std::shared_ptr<eng::Material>> CMMats;
};

// The entry named `name` in GameRoot.Meshes (the first match), or -1.
int FindCustomMesh(const std::string& name);
// Appends an entry whose one material is `material`, its queue set to the entry's priority; returns its
// index.
int AddCustomMesh(const std::string& name, std::shared_ptr<eng::Mesh> mesh,
                  std::shared_ptr<eng::Material> material);
