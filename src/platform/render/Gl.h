// OpenGL entry points loaded at run time through SDL, so the same code can run on a GLES 3.0 driver.
#pragma once

#include <GL/glcorearb.h>

namespace gl {

// Every function the backend calls; the list keeps to what OpenGL ES 3.0 also has.
#define GRUPPETTO_GL_FUNCTIONS(X)                         \
    X(GETSTRING, GetString)                               \
    X(GETINTEGERV, GetIntegerv)                           \
    X(GETERROR, GetError)                                 \
    X(VIEWPORT, Viewport)                                 \
    X(SCISSOR, Scissor)                                   \
    X(CLEARCOLOR, ClearColor)                             \
    X(CLEAR, Clear)                                       \
    X(ENABLE, Enable)                                     \
    X(DISABLE, Disable)                                   \
    X(BLENDFUNCSEPARATE, BlendFuncSeparate)               \
    X(DEPTHMASK, DepthMask)                               \
    X(DEPTHFUNC, DepthFunc)                               \
    X(CULLFACE, CullFace)                                 \
    X(FRONTFACE, FrontFace)                               \
    X(POLYGONOFFSET, PolygonOffset)                       \
    X(READPIXELS, ReadPixels)                             \
    X(READBUFFER, ReadBuffer)                             \
    X(PIXELSTOREI, PixelStorei)                           \
    X(FINISH, Finish)                                     \
    X(GENTEXTURES, GenTextures)                           \
    X(DELETETEXTURES, DeleteTextures)                     \
    X(BINDTEXTURE, BindTexture)                           \
    X(ACTIVETEXTURE, ActiveTexture)                       \
    X(TEXIMAGE2D, TexImage2D)                             \
    X(TEXSUBIMAGE2D, TexSubImage2D)                       \
    X(TEXIMAGE3D, TexImage3D)                             \
    X(TEXSUBIMAGE3D, TexSubImage3D)                       \
    X(TEXPARAMETERI, TexParameteri)                       \
    X(GENBUFFERS, GenBuffers)                             \
    X(DELETEBUFFERS, DeleteBuffers)                       \
    X(BINDBUFFER, BindBuffer)                             \
    X(BUFFERDATA, BufferData)                             \
    X(BUFFERSUBDATA, BufferSubData)                       \
    X(GENVERTEXARRAYS, GenVertexArrays)                   \
    X(DELETEVERTEXARRAYS, DeleteVertexArrays)             \
    X(BINDVERTEXARRAY, BindVertexArray)                   \
    X(ENABLEVERTEXATTRIBARRAY, EnableVertexAttribArray)   \
    X(DISABLEVERTEXATTRIBARRAY, DisableVertexAttribArray) \
    X(VERTEXATTRIBPOINTER, VertexAttribPointer)           \
    X(VERTEXATTRIBDIVISOR, VertexAttribDivisor)           \
    X(VERTEXATTRIB4F, VertexAttrib4f)                     \
    X(DRAWARRAYS, DrawArrays)                             \
    X(DRAWELEMENTS, DrawElements)                         \
    X(DRAWELEMENTSINSTANCED, DrawElementsInstanced)       \
    X(CREATESHADER, CreateShader)                         \
    X(DELETESHADER, DeleteShader)                         \
    X(SHADERSOURCE, ShaderSource)                         \
    X(COMPILESHADER, CompileShader)                       \
    X(GETSHADERIV, GetShaderiv)                           \
    X(GETSHADERINFOLOG, GetShaderInfoLog)                 \
    X(CREATEPROGRAM, CreateProgram)                       \
    X(DELETEPROGRAM, DeleteProgram)                       \
    X(ATTACHSHADER, AttachShader)                         \
    X(LINKPROGRAM, LinkProgram)                           \
    X(GETPROGRAMIV, GetProgramiv)                         \
    X(GETPROGRAMINFOLOG, GetProgramInfoLog)               \
    X(USEPROGRAM, UseProgram)                             \
    X(GETUNIFORMLOCATION, GetUniformLocation)             \
    X(UNIFORM1I, Uniform1i)                               \
    X(UNIFORM1F, Uniform1f)                               \
    X(UNIFORM2F, Uniform2f)                               \
    X(UNIFORM3F, Uniform3f)                               \
    X(UNIFORM4F, Uniform4f)                               \
    X(UNIFORM3FV, Uniform3fv)                             \
    X(GENFRAMEBUFFERS, GenFramebuffers)                   \
    X(DELETEFRAMEBUFFERS, DeleteFramebuffers)             \
    X(BINDFRAMEBUFFER, BindFramebuffer)                   \
    X(FRAMEBUFFERTEXTURELAYER, FramebufferTextureLayer)   \
    X(CHECKFRAMEBUFFERSTATUS, CheckFramebufferStatus)     \
    X(GENRENDERBUFFERS, GenRenderbuffers)                 \
    X(DELETERENDERBUFFERS, DeleteRenderbuffers)           \
    X(BINDRENDERBUFFER, BindRenderbuffer)                 \
    X(RENDERBUFFERSTORAGE, RenderbufferStorage)           \
    X(FRAMEBUFFERRENDERBUFFER, FramebufferRenderbuffer)   \
    X(UNIFORMMATRIX4FV, UniformMatrix4fv)

// Declares one function pointer for each OpenGL call in the list above, and the loader that fills
// them. The list is an X-macro: it applies whatever macro it is given to each pair of names. Here
// that yields the extern declarations; Gl.cpp goes through the same list twice more, to define the
// pointers as null and to look them up. One new line in the list therefore declares, defines and
// loads a function together. Load must have returned true, with a GL context current, before the
// pointers are called.
#define GRUPPETTO_GL_DECLARE(UP, Name) extern PFNGL##UP##PROC Name;
// X(CLEARCOLOR, ClearColor) becomes "extern PFNGLCLEARCOLORPROC ClearColor;", and callers write
// gl::ClearColor(...). The first name must be the capitals used in the function type of
// glcorearb.h, or the code does not compile. The second must be the entry point's exact name
// without its gl prefix, case included: the loader makes the string it looks up from it, and the
// compiler does not check that spelling. The helper macro is dropped right afterwards so that its
// name does not reach the code that includes this header.
GRUPPETTO_GL_FUNCTIONS(GRUPPETTO_GL_DECLARE)
#undef GRUPPETTO_GL_DECLARE

// Loads every entry point from the current context; false (with the missing name) if one is absent.
bool Load(const char** missing);

}  // namespace gl
