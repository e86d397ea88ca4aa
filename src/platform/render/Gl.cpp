// Loading of the OpenGL entry points through SDL.
#include "platform/render/Gl.h"

#include <SDL.h>

namespace gl {

// Defines the function pointers as null and fills them by name from the current GL context,
// stopping at the first that cannot be found.
#define GRUPPETTO_GL_DEFINE(UP, Name) PFNGL##UP##PROC Name = nullptr;
GRUPPETTO_GL_FUNCTIONS(GRUPPETTO_GL_DEFINE)
#undef GRUPPETTO_GL_DEFINE

bool Load(const char** missing) {
// The string is built from Name, so Clear asks for "glClear". After a failure the entries before
// the missing one are already set, the rest not.
#define GRUPPETTO_GL_LOAD(UP, Name)                                              \
    Name = reinterpret_cast<PFNGL##UP##PROC>(SDL_GL_GetProcAddress("gl" #Name)); \
    if (!Name) {                                                                 \
        if (missing) *missing = "gl" #Name;                                      \
        return false;                                                            \
    }
    GRUPPETTO_GL_FUNCTIONS(GRUPPETTO_GL_LOAD)
#undef GRUPPETTO_GL_LOAD
    return true;
}

}  // namespace gl
