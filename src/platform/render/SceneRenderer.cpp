// The 3D and UI drawing passes.
#include "platform/render/SceneRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/core/Animation.h"
#include "platform/core/Engine.h"
#include "platform/core/Sort.h"
#include "platform/io/Log.h"
#include "platform/render/Gl.h"
#include "platform/render/OcclusionGrid.h"

namespace eng::render {

// [SECTION] Shaders (the common subset of GLSL 3.30 and GLSL ES 3.00)
namespace {

// One source for all the mesh programs: Init puts SHADE, SKINNED, RIGID, SWATCHES and THIN in
// front of it. Attributes 0 to 4 come from MeshVertex and 5 to 10 from Instance, so a change to
// either struct has to be matched here, in Upload and in SetInstanceAttribs. The palette holds
// three texels a bone, the rows of a 3x4 matrix as PutMatrix lays them out. A vertex colour with
// alpha 0 is a swatch number in its red byte rather than a colour.
const char* kMeshVs = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec4 a_bones;
layout(location = 4) in vec4 a_weights;
layout(location = 5) in vec4 i_m0;
layout(location = 6) in vec4 i_m1;
layout(location = 7) in vec4 i_m2;
layout(location = 8) in vec4 i_m3;
layout(location = 9) in vec4 i_anim;  // x: pose row of the palette; w: 1 - opacity
layout(location = 10) in vec4 i_extra;  // x: swatch row (-1: none); y: bits of the bones whose vertices hide
uniform mat4 u_viewProj;
uniform vec3 u_camPos;
uniform int u_sky;
#ifdef SWATCHES
uniform highp sampler2D u_swatches;
#endif
uniform vec4 u_color;
uniform int u_lit;
uniform int u_vertexColors;
uniform vec3 u_toLight;
uniform vec3 u_lightColor;
uniform vec3 u_ambient;
uniform int u_fog;
uniform vec3 u_fogColor;
uniform vec2 u_fogRange;
// The colour is lit and fogged here, once a vertex: the geometry is flat-shaded (a face's vertices
// share its normal, so the light is the same as a pixel's), and on a software renderer a varying
// less makes every triangle's set-up and every pixel cheaper. Lit materials are drawn with their
// back faces culled, so no face needs its normal turned.
SHADE out vec4 v_color;
#ifdef THIN
flat out float v_thin;
#endif

#ifdef SKINNED
// Skinned programs only: a software renderer runs every line of a vertex shader's branches, so the
// static meshes' program carries none of this.
uniform highp sampler2D u_palette;

mat4 bone(float row, float index) {
    ivec2 p = ivec2(int(index + 0.5) * 3, int(row + 0.5));
    vec4 r0 = texelFetch(u_palette, p, 0);
    vec4 r1 = texelFetch(u_palette, p + ivec2(1, 0), 0);
    vec4 r2 = texelFetch(u_palette, p + ivec2(2, 0), 0);
    return mat4(vec4(r0.x, r1.x, r2.x, 0.0), vec4(r0.y, r1.y, r2.y, 0.0), vec4(r0.z, r1.z, r2.z, 0.0),
                vec4(r0.w, r1.w, r2.w, 1.0));
}

// A bone at this instance's pose. The tables are fine enough that the nearest row needs no blend
// with the next (a blend would cost every vertex three more fetches, taken or not).
mat4 posed(float index) {
    return bone(i_anim.x, index);
}
#endif

void main() {
#ifdef SKINNED
    if (i_extra.y > 0.0) {
        int bone = int(a_bones.x + 0.5);
        if (bone < 24 && ((int(i_extra.y) >> bone) & 1) == 1) {
            // Behind the near plane: the whole triangle is clipped away.
            gl_Position = vec4(0.0, 0.0, -2.0, 1.0);
            v_color = vec4(0.0);
#ifdef THIN
            v_thin = 0.0;
#endif
            return;
        }
    }
#endif
    mat4 model = mat4(i_m0, i_m1, i_m2, i_m3);
    vec4 pos = vec4(a_pos, 1.0);
    vec3 nrm = a_normal;
#ifdef SKINNED
#ifdef RIGID
    mat4 skin = posed(a_bones.x);  // every vertex follows one bone wholly
#else
    mat4 skin = posed(a_bones.x) * a_weights.x;
    if (a_weights.y > 0.0) skin += posed(a_bones.y) * a_weights.y;
    if (a_weights.z > 0.0) skin += posed(a_bones.z) * a_weights.z;
    if (a_weights.w > 0.0) skin += posed(a_bones.w) * a_weights.w;
#endif
    pos = skin * pos;
    nrm = mat3(skin) * nrm;
#endif
    vec4 world = model * pos;
#ifndef SKINNED  // the sky is never a skinned mesh
    if (u_sky == 1) world = vec4(mat3(model) * pos.xyz + u_camPos, 1.0);
#endif
    vec4 vc = a_color;
#ifdef SWATCHES
    // Only in the programs of batches with a livery: the lookup costs every vertex, taken or not.
    if (i_extra.x >= 0.0 && a_color.a == 0.0)
        vc = texelFetch(u_swatches, ivec2(int(a_color.r * 255.0 + 0.5), int(i_extra.x)), 0);
#endif
    vec4 c = u_color;
    if (u_vertexColors == 1) c *= vc;
    if (u_lit == 1) {
        vec3 n = normalize(mat3(model) * nrm);
        c.rgb *= u_ambient + u_lightColor * max(dot(n, u_toLight), 0.0);
    }
    if (u_fog == 1) {
        float dist = length(world.xyz - u_camPos);
        float f = clamp((u_fogRange.y - dist) / max(u_fogRange.y - u_fogRange.x, 0.001), 0.0, 1.0);
        c.rgb = mix(u_fogColor, c.rgb, f);
    }
    v_color = c;
#ifdef THIN
    v_thin = i_anim.w;
#endif
    gl_Position = u_viewProj * world;
#ifndef SKINNED
    if (u_sky == 1) gl_Position.z = gl_Position.w * 0.99999;
#endif
}
)";

// With v_thin at 0.25 the test compares 4 with threshold + 0.5, so thresholds 0 to 3 are
// discarded: 4 pixels of every 16. The pattern is fixed to window pixels, so it does not move with
// the model, and thinned models need no sorting because the pixels that remain are written as
// opaque ones.
const char* kMeshFs = R"(
SHADE in vec4 v_color;
layout(location = 0) out vec4 o_color;
// Only the programs of batches with a thinned instance can discard: a software renderer tests depth
// before shading only for a shader that never discards, and runs the pattern's lookup on every pixel.
#ifdef THIN
flat in float v_thin;
#endif
void main() {
#ifdef THIN
    if (v_thin > 0.0) {
        // The 4x4 ordered-dither threshold from the pixel's bits (x ^ y and y, interleaved and
        // reversed): a table indexed per pixel costs a software renderer a scalar load per lane.
        ivec2 q = ivec2(gl_FragCoord.xy) & 3;
        int z = q.x ^ q.y;
        int threshold = ((z & 1) << 3) | ((q.y & 1) << 2) | (z & 2) | (q.y >> 1);
        if (v_thin * 16.0 > float(threshold) + 0.5) discard;
    }
#endif
    o_color = v_color;
}
)";

// Debug lines arrive in world space with their colour in each vertex, so the view's matrix is all
// they need.
const char* kLineVs = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec4 a_color;
uniform mat4 u_viewProj;
out vec4 v_color;
void main() {
    v_color = a_color;
    gl_Position = u_viewProj * vec4(a_pos, 1.0);
}
)";

const char* kLineFs = R"(
in vec4 v_color;
layout(location = 0) out vec4 o_color;
void main() { o_color = v_color; }
)";

// Positions are window pixels counted from the lower left corner: on a window of 1280 by 720 the
// point (640, 360) becomes (0, 0) in clip space. a_sdf carries the kind of a vertex on to the
// fragment shader, which expects all three corners of a triangle to have the same one.
const char* kUiVs = R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in float a_sdf;
uniform vec2 u_screen;
out vec2 v_uv;
out vec4 v_color;
out float v_sdf;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    v_sdf = a_sdf;
    gl_Position = vec4(a_pos / u_screen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// v_sdf chooses the source: 0 is plain coverage, 1 a distance field, and k + 2 picture page k, so
// 3 reads layer 2, which is page 1. The smoothing width follows the screen-space change of the
// field, which keeps an edge about a pixel wide at any text size; its floor of 0.002 keeps the two
// ends of smoothstep apart where the field is flat.
const char* kUiFs = R"(
in vec2 v_uv;
in vec4 v_color;
in float v_sdf;
uniform highp sampler2DArray u_ui;
uniform vec2 u_glyphScale;  // the glyph atlas's share of a layer
uniform vec2 u_pageScale;   // a picture page's share of a layer
layout(location = 0) out vec4 o_color;
// Premultiplied out: glyphs and shapes from layer 0 (coverage or distance in alpha), pictures from
// their page's layer (already premultiplied), each tinted by the vertex colour. One fetch for every
// kind and no branch: a software rasteriser runs both sides of a branch anyway.
void main() {
    float pic = step(1.5, v_sdf);
    vec2 uv = v_uv * mix(u_glyphScale, u_pageScale, pic);
    vec4 t = texture(u_ui, vec3(uv, pic * (round(v_sdf) - 1.0)));
    float w = max(fwidth(t.a) * 0.7, 0.002);
    float a = mix(t.a, smoothstep(0.5 - w, 0.5 + w, t.a), step(0.5, v_sdf)) * v_color.a;
    vec4 glyph = vec4(v_color.rgb * a, a);
    vec4 picture = vec4(t.rgb * v_color.rgb, t.a) * v_color.a;
    o_color = mix(glyph, picture, pic);
}
)";

// Pictures of a skinned model, taken once per mesh and clip: every texel holds the surface's normal in
// the model's space (octahedral, two bytes), its colour's code (a swatch number, or 16 + one of the
// model's fixed colours) and coverage. A perspective view from the distance the pictures first show
// at, so the picture of a rider matches its mesh where the two meet.
const char* kCaptureVs = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_code;
uniform vec3 u_center;
uniform vec3 u_right;
uniform vec3 u_up;
uniform vec3 u_dir;
uniform vec3 u_view;  // x: the viewer's distance over the picture's half size; y, z: depth mapping
uniform float u_distance;
flat out vec4 v_texel;
vec2 octahedral(vec3 n) {
    n /= abs(n.x) + abs(n.y) + abs(n.z);
    vec2 e = n.xy;
    if (n.z < 0.0) e = (1.0 - abs(n.yx)) * vec2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
    return e * 0.5 + 0.5;
}
void main() {
    vec3 p = a_pos - u_center;
    float z = u_distance + dot(p, u_dir);
    v_texel = vec4(octahedral(normalize(a_normal)), a_code.r, 1.0);
    gl_Position = vec4(dot(p, u_right) * u_view.x, dot(p, u_up) * u_view.x, z * u_view.y + u_view.z, z);
}
)";

// Written as it comes, with no blending across the triangle: the blue byte is a code that the
// picture shader turns back into a whole number. Alpha 1 marks the texel as covered, against the 0
// of the clear.
const char* kCaptureFs = R"(
flat in vec4 v_texel;
layout(location = 0) out vec4 o_texel;
void main() { o_texel = v_texel; }
)";

// A model far away as its picture: one quad facing the camera, the picture of the view and phase
// nearest to the real ones, coloured from the instance's swatches and lit by the scene's light in the
// model's space, as the mesh would be; uncovered texels are discarded, so depth is written as for a
// mesh and no sorting is needed.
const char* kPictureVs = R"(
layout(location = 0) in vec2 a_corner;
layout(location = 1) in vec4 i_center;  // xyz: the model's middle; w: the picture's half size
layout(location = 2) in vec4 i_x;       // the model's axes; w: the picture's cell
layout(location = 3) in vec4 i_y;       // w: its layer
layout(location = 4) in vec4 i_z;       // w: the swatch row (-1: none)
layout(location = 5) in vec4 i_rect;    // the picture's covered part of its square, from (-1, -1) to (1, 1)
uniform mat4 u_viewProj;
uniform vec3 u_camPos;
uniform vec3 u_toLight;
uniform int u_fog;
uniform vec2 u_fogRange;
uniform vec2 u_cells;  // cells to a row, rows
out vec2 v_uv;
flat out vec3 v_toLight;
flat out vec2 v_picture;  // layer, swatch row
flat out float v_fog;
void main() {
    vec3 toModel = i_center.xyz - u_camPos;
    float dist = length(toModel);
    vec3 d = toModel / max(dist, 1e-4);
    vec3 ax = normalize(i_x.xyz), ay = normalize(i_y.xyz), az = normalize(i_z.xyz);
    vec3 right = cross(ay, d);
    float rl = length(right);
    right = rl > 1e-4 ? right / rl : ax;
    vec3 up = cross(d, right);
    // Only the covered part of the square: every pixel of the quad costs a texture fetch and a test.
    vec2 corner = mix(i_rect.xy, i_rect.zw, a_corner * 0.5 + 0.5);
    vec3 world = i_center.xyz + (right * corner.x + up * corner.y) * i_center.w;
    float row = floor((i_x.w + 0.5) / u_cells.x), column = i_x.w - row * u_cells.x;
    v_uv = (vec2(column, row) + corner * 0.5 + 0.5) / u_cells;
    v_toLight = vec3(dot(u_toLight, ax), dot(u_toLight, ay), dot(u_toLight, az));
    v_picture = vec2(i_y.w, i_z.w);
    v_fog = u_fog == 1 ? clamp((u_fogRange.y - dist) / max(u_fogRange.y - u_fogRange.x, 0.001), 0.0, 1.0) : 1.0;
    gl_Position = u_viewProj * vec4(world, 1.0);
}
)";

// Undoes what the capture stored. Red and green unfold to a normal in the model's space, which is
// why the light comes in that space too. Blue gives the code: 18 reads u_fixed[2], while 5 reads
// swatch 5 of the instance's row. Colour and fog are worked out for each pixel here, as a quad has
// no vertices on the model's surface to carry them.
const char* kPictureFs = R"(
in vec2 v_uv;
flat in vec3 v_toLight;
flat in vec2 v_picture;
flat in float v_fog;
uniform highp sampler2DArray u_pictures;
uniform highp sampler2D u_swatches;
uniform vec3 u_fixed[32];
uniform vec4 u_color;
uniform int u_vertexColors;
uniform vec3 u_lightColor;
uniform vec3 u_ambient;
uniform vec3 u_fogColor;
layout(location = 0) out vec4 o_color;
void main() {
    vec4 t = texture(u_pictures, vec3(v_uv, v_picture.x));
    if (t.a < 0.5) discard;
    vec2 e = t.rg * 2.0 - 1.0;
    vec3 n = vec3(e, 1.0 - abs(e.x) - abs(e.y));
    float f = max(-n.z, 0.0);
    n.x += n.x >= 0.0 ? -f : f;
    n.y += n.y >= 0.0 ? -f : f;
    n = normalize(n);
    int code = int(t.b * 255.0 + 0.5);
    vec3 c = vec3(1.0);
    if (u_vertexColors == 1) {
        if (code >= 16) c = u_fixed[min(code - 16, 31)];
        else if (v_picture.y >= 0.0) c = texelFetch(u_swatches, ivec2(code, int(v_picture.y + 0.5)), 0).rgb;
        else c = vec3(float(code) / 255.0, 0.0, 0.0);
    }
    c *= u_color.rgb * (u_ambient + u_lightColor * max(dot(n, v_toLight), 0.0));
    o_color = vec4(mix(u_fogColor, c, v_fog), u_color.a);
}
)";

// The interleaved vertex as it lies in the buffer, 48 bytes with no gaps (12 + 12 + 4 + 4 + 16).
// Bone indices are bytes, so a mesh can address bones 0 to 255. A mesh without weights has zeros
// in the last two fields.
struct MeshVertex {
    float pos[3];
    float normal[3];
    uint8_t color[4];
    uint8_t bones[4];
    float weights[4];
};

// Copied byte for byte into the instance buffer and read there by offset. anim.x is the palette
// row and anim.w is 1 - opacity, so 0 means wholly opaque; extra.x is -1 for an instance without
// swatches. The shader takes the matrix as its four columns.
struct Instance {
    Mat4 model;
    Vec4 anim;
    Vec4 extra;  // swatch row, hidden bones
};

// Swatch rows: colours per row, and rows in the table.
constexpr int kSwatchColours = 16;
// The texture is made with this many rows in Init. A row is reused once its set is gone, so this
// limits the sets alive at one time and not the number seen over a run.
constexpr int kSwatchRows = 64;

// Returns 0 on failure, with the shader object deleted and the compiler's log, cut to the buffer's
// size, in `error` when the caller gave one.
GLuint Compile(GLenum type, const std::string& src, std::string* error) {
    GLuint s = gl::CreateShader(type);
    const char* p = src.c_str();
    gl::ShaderSource(s, 1, &p, nullptr);
    gl::CompileShader(s);
    GLint ok = 0;
    gl::GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        gl::GetShaderInfoLog(s, sizeof log, nullptr, log);
        if (error) *error = std::string("shader: ") + log;
        gl::DeleteShader(s);
        return 0;
    }
    return s;
}

// The header goes in front of both stages because #version has to come first and because the two
// must agree on the defines: SHADE and THIN decide how the outputs of one and the inputs of the
// other are declared.
GLuint Link(const std::string& header, const char* vs, const char* fs, std::string* error) {
    GLuint v = Compile(GL_VERTEX_SHADER, header + vs, error);
    GLuint f = v ? Compile(GL_FRAGMENT_SHADER, header + fs, error) : 0;
    if (!v || !f) return 0;
    GLuint p = gl::CreateProgram();
    gl::AttachShader(p, v);
    gl::AttachShader(p, f);
    gl::LinkProgram(p);
    // Deleting a shader that is still attached only marks it; GL frees it together with the
    // program, so nothing else has to keep track of the two.
    gl::DeleteShader(v);
    gl::DeleteShader(f);
    GLint ok = 0;
    gl::GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        gl::GetProgramInfoLog(p, sizeof log, nullptr, log);
        if (error) *error = std::string("program: ") + log;
        gl::DeleteProgram(p);
        return 0;
    }
    return p;
}

// Axis-aligned box of a box under a matrix.
void TransformBox(const Mat4& m, Vec3 bmin, Vec3 bmax, Vec3& omin, Vec3& omax) {
    // The centre goes through the matrix as a point, and each half extent is summed through the
    // absolute values of the axes. Half sizes (1, 2, 0) turned by 90 degrees about z give (2, 1,
    // 0). The result encloses the turned box but may be larger than it, which makes culling by it
    // err towards drawing.
    Vec3 c = (bmin + bmax) * 0.5f, e = (bmax - bmin) * 0.5f;
    Vec3 wc = Vec3(m * Vec4(c, 1.0f));
    Vec3 we(0.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) we[i] += std::abs(m[j][i]) * e[j];
    omin = wc - we;
    omax = wc + we;
}

// The six planes are sums and differences of the rows of the view-projection matrix, each saying
// that clip w plus or minus x, y or z is not negative. They are not normalised, so the value for a
// point gives its side and not a distance. The two depth planes assume GL's range of -w to w,
// which the projection in Render uses.
struct Frustum {
    Vec4 planes[6];
    void From(const Mat4& vp) {
        Mat4 t = glm::transpose(vp);
        planes[0] = t[3] + t[0];
        planes[1] = t[3] - t[0];
        planes[2] = t[3] + t[1];
        planes[3] = t[3] - t[1];
        planes[4] = t[3] + t[2];
        planes[5] = t[3] - t[2];
    }
    bool Visible(Vec3 bmin, Vec3 bmax) const {
        for (const Vec4& p : planes) {
            // Takes the corner farthest along the plane's normal: if even that one is outside, the
            // whole box is. A box beside a corner of the frustum can pass all six planes without
            // being in view, which costs a draw and loses nothing.
            Vec3 v(p.x >= 0 ? bmax.x : bmin.x, p.y >= 0 ? bmax.y : bmin.y, p.z >= 0 ? bmax.z : bmin.z);
            if (p.x * v.x + p.y * v.y + p.z * v.z + p.w < 0) return false;
        }
        return true;
    }
};

// The point is inside when it does not lie to the left of one edge and to the right of another, so
// the corners may run either way round as long as the cell is convex. A point on an edge counts as
// inside. The y of a corner is compared with the point's z, and height is limited only from above.
bool InViewCell(const Mesh::ViewCell& c, Vec3 p) {
    if (p.y > c.topY) return false;
    bool left = false, right = false;
    for (int e = 0; e < 4; ++e) {
        const Vec2 a = c.corners[e], b = c.corners[(e + 1) % 4];
        const float turn = (b.x - a.x) * (p.z - a.y) - (b.y - a.y) * (p.x - a.x);
        left = left || turn > 0.0f;
        right = right || turn < 0.0f;
    }
    return !(left && right);
}

// The view cell holding `p`, searched for outwards from `last` (the camera moves little between
// frames), which it updates; -1 if none holds it.
int FindViewCell(const std::vector<Mesh::ViewCell>& cells, Vec3 p, int& last) {
    const int n = static_cast<int>(cells.size());
    if (n == 0) return -1;
    last = std::clamp(last, 0, n - 1);
    // From `last` = 5 the cells are tried as 5, 6, 4, 7, 3 and so on. When none holds the point,
    // `last` stays where it was, so the next search starts from the same place.
    for (int d = 0; d < n; ++d) {
        for (int c : {last + d, last - d})
            if (c >= 0 && c < n && InViewCell(cells[c], p)) return last = c;
        if (last + d >= n && last - d < 0) break;
    }
    return -1;
}

// Scale applies first, then rotation, then translation. The rotation is a parameter so that Baked
// can put a clip's sampled rotation in place of the transform's own while keeping its position and
// scale.
Mat4 LocalMatrix(const Transform* t, const Quat& rot) {
    return glm::translate(Mat4(1.0f), t->localPosition) * glm::mat4_cast(rot) *
           glm::scale(Mat4(1.0f), t->localScale);
}

// The object's first component of a final class: a type comparison where a cast walks the class
// hierarchy, for lookups made every frame for every model.
template <class T>
T* ComponentOf(const GameObject* go) {
    // typeid compares the exact class, so an object of a derived class would be passed over;
    // demanding a final class rules that out when compiling.
    static_assert(std::is_final_v<T>);
    for (const auto& c : go->components())
        if (!c->IsDestroyed() && typeid(*c) == typeid(T)) return static_cast<T*>(c.get());
    return nullptr;
}

// The animator driving a skinned renderer: on its object or the nearest ancestor.
Animator* FindAnimator(const Component* c) {
    // Starts at the component's own object. With no animator up to the root the result is null,
    // and Render then draws the mesh from its bones' current transforms.
    for (Transform* t = c->transform(); t; t = t->parent())
        if (Animator* a = ComponentOf<Animator>(t->gameObject())) return a;
    return nullptr;
}

}  // namespace

void FrameStats::Record(const std::string& material, const std::string& mesh, int instances, int triangles,
                        bool ui) {
    // Records past the capacity are dropped, while the totals, which the callers count themselves,
    // go on. Names are copied into fixed arrays and cut to fit, so recording allocates nothing.
    if (recorded >= kRecordCapacity) return;
    DrawRecord& r = records[recorded++];
    std::snprintf(r.material, sizeof r.material, "%s", material.c_str());
    std::snprintf(r.mesh, sizeof r.mesh, "%s", mesh.c_str());
    r.instances = instances;
    r.triangles = triangles;
    r.ui = ui;
}

int ChooseLod(const LODGroup& group, float size, float distance, float fovDegrees) {
    float halfTan = std::tan(fovDegrees * 0.5f * Mathf::Deg2Rad);
    // At almost no distance the size counts as huge, which picks the first level instead of
    // dividing by zero.
    float relative = distance <= 1e-4f ? 1e9f : size / (2.0f * distance * std::max(halfTan, 1e-4f));
    for (int i = 0; i < group.lodCount(); ++i)
        if (relative >= group.lods[i].screenRelativeTransitionHeight) return i;
    return -1;
}

// [SECTION] GPU resources
struct SceneRenderer::Impl {
    // A mesh's buffers together with what culling needs on the CPU side. `vao` 0 stands for a mesh
    // with nothing to draw. Entries are found by the mesh's address, which another mesh may take
    // later, so `source` has to be checked before an entry is believed.
    struct GpuMesh {
        GLuint vao = 0, vbo = 0, ibo = 0;
        std::vector<std::pair<int, int>> submeshes;  // first index, count
        // The mesh's stretches of submesh 0 as uploaded: first index, count and bounds.
        struct Chunk {
            // Counted in uploaded indices, which can differ from the mesh's own numbers because
            // broken triangles are left out.
            int first, count;
            Vec3 bmin, bmax;
            float fromM, toM;
            // The bounds of its triangles in each quarter of its box (seen from above, by their
            // middles): on a slope the box is mostly air, and shows where none of them does.
            static constexpr int kSplit = 2;
            // Element 0 is the low corner and element 1 the high one. Quarters that hold no
            // triangle are left out, so only the first `parts` entries mean anything.
            Vec3 part[kSplit * kSplit][2];
            int parts = 0;
        };
        std::vector<Chunk> chunks;
        std::vector<uint32_t> chunkIndices;  // submesh 0's indices as uploaded, copied into a view's list
        std::vector<Mesh::ViewCell> viewCells;  // the mesh's, with its visibleChunks
        std::vector<uint32_t> visibleChunks;
        // A starting place for FindViewCell. The views share it, so a second camera far away makes
        // the search longer but does not change its result.
        int lastViewCell = 0;
        uint64_t version = ~0ull;
        // Weak, so that the GPU copy does not keep the mesh alive; once it has expired, the entry
        // is rebuilt or removed.
        std::weak_ptr<Mesh> source;
        Vec3 bmin{0.0f}, bmax{0.0f};
        int triangles = 0;
        bool faceted = false;
        bool rigid = false;  // skinned with every vertex wholly on its first bone
        float nearest = 0.0f;  // this view's nearest instance, for drawing the batches near to far
        // The view that `nearest` belongs to. A different id means that the distance is left over
        // from another view, which saves resetting every mesh at the start of each.
        int64_t nearestView = -1;
        int64_t lastUsed = 0;
    };
    // The poses of one mesh under one clip, as a texture with a row per moment of the cycle and
    // three texels per bone. Instances in different phases can share a draw call, since each names
    // its own row.
    struct Palette {
        GLuint tex = 0;
        int bones = 0, rows = 0;
        Vec3 posedMin{0.0f}, posedMax{0.0f};  // the mesh's bounds over every row, in the animator's space
        // Each row's bounds of each bone's part (min, max; a bone with no part has min > max), where
        // every triangle is on one bone: a model is hidden when all its parts are. Empty otherwise.
        std::vector<Vec3> parts;
        std::vector<float> matrices;  // the table as uploaded, for the pictures taken from it
        std::weak_ptr<Mesh> mesh;
        // Holding the clip keeps its address from being reused, on which the key of the map
        // relies.
        std::shared_ptr<const AnimationClip> clip;
        int64_t lastUsed = 0;
    };
    // The pictures of a mesh posed by a clip, for the renderers that draw as them: a cell per view
    // direction about the model (kPictureColumns to a row), a layer per phase and pitch of the view.
    // The views are closest behind the model, where a chase camera sees most of them and a step
    // between two shows most.
    static constexpr int kPictureYaws = 24, kPictureColumns = 12, kPicturePitches = 3, kPicturePhases = 6;
    // 24 directions at 12 to a row make two rows, so a layer is 1536 by 256 texels, and six phases
    // at three pitches make 18 layers: 27 MiB for a set. Each of these constants multiplies that
    // size.
    static constexpr int kPictureCell = 128;
    static constexpr int kPictureFixed = 32;  // fixed colours a model may have
    static constexpr float kPictureYawDeg[kPictureYaws] = {0,    6,    12,   18,   25,   33,  42,  55,
                                                           70,   90,   120,  150,  180,  -150, -120, -90,
                                                           -70,  -55,  -42,  -33,  -25,  -18,  -12, -6};
    // Degrees by which the viewer looks down on the model. Views from below take the first entry,
    // being nearest to it.
    static constexpr float kPicturePitchDeg[kPicturePitches] = {4.0f, 14.0f, 26.0f};
    // An entry whose `tex` is 0 while its mesh still lives records a failed attempt, so Pictures
    // returns null for it at once instead of trying again in each frame.
    struct PictureSet {
        GLuint tex = 0;
        Vec3 center{0.0f};  // the posed model's middle, in the animator's space
        float half = 0.0f;  // the quad's half size there
        float fixed[kPictureFixed * 3] = {};
        std::vector<Vec4> rects;  // each picture's covered part of its square (by layer, then cell)
        std::string label;
        std::weak_ptr<Mesh> mesh;
        std::shared_ptr<const AnimationClip> clip;
    };
    // Five vectors for attributes 1 to 5 of the picture shader. The spare fourth components carry
    // the half size, the cell, the layer and the swatch row, so the order of the fields is part of
    // the shader's interface.
    struct PictureInstance {
        Vec4 center, x, y, z, rect;
    };
    struct PictureItem {
        PictureSet* set;
        const Material* material;
        float distance;
        PictureInstance inst;
    };
    // One submesh of one renderer in the current view. The mesh pointer leads into `meshes`, whose
    // elements do not move when others are added, and Render removes entries only after all its
    // views are drawn. A palette of 0 means that the mesh is drawn unskinned.
    struct Item {
        int queue;
        const Material* material;
        GpuMesh* mesh;
        int submesh;
        GLuint palette;
        float distance;
        Instance inst;
        int first = 0, count = 0;  // the indices drawn (count 0: the whole submesh)
        bool view = false;         // first and count are in this frame's list of stretches in view
    };
    // `key` finds the set by address, and `set` tells whether that address still belongs to it. A
    // row whose set is gone may be overwritten.
    struct SwatchRow {
        std::weak_ptr<const Swatches> set;
        const Swatches* key = nullptr;
    };

    bool gles = false;
    // Mesh programs by ProgramOf: static, skinned, or skinned with one bone a vertex (rigid parts); the
    // colour interpolated across a triangle or its last vertex's (faceted meshes, whose faces share
    // corners); each with or without the swatch lookup (batches where no instance has swatches), and
    // with or without the thinning pattern (batches where no instance is thinned).
    static constexpr int kPrograms = 24;
    GLuint meshProg[kPrograms] = {};
    // Numbers the programs as Init builds them, and the two have to agree. A faceted rigid mesh
    // with swatches and no thinning is 1 + 4 + 6 = 11; Init reads 11 as odd (flat), 11 % 6 = 5
    // (skinned and rigid), 11 % 12 = 11 (swatches) and below 12 (no thinning).
    static int ProgramOf(const GpuMesh& m, bool skinned, bool swatched, bool thin) {
        return (m.faceted ? 1 : 0) + (skinned ? (m.rigid ? 4 : 2) : 0) + (swatched ? 6 : 0) + (thin ? 12 : 0);
    }
    int64_t programView[kPrograms] = {};  // the view whose camera and light a program's uniforms hold
    GLuint lineProg = 0, uiProg = 0;
    GLuint instanceVbo = 0, lineVao = 0, lineVbo = 0, uiVao = 0, uiVbo = 0, atlasTex = 0;
    size_t uiBytes = 0;     // the UI buffer's size
    uint64_t uiBuild = 0;   // the UI build whose vertices it holds
    // Holds a single bone's identity matrix. It is bound for meshes without a palette, so that the
    // unit does not keep the table of an earlier batch.
    GLuint whitePalette = 0;
    GLuint swatchTex = 0;
    std::vector<SwatchRow> swatchRows;
    size_t instanceCapacity = 0;
    std::unordered_map<const Mesh*, GpuMesh> meshes;
    // By mesh and clip: an entry holds its clip, so no other clip can take that address while it lives.
    std::map<std::pair<const Mesh*, const AnimationClip*>, Palette> palettes;
    std::map<std::pair<const Mesh*, const AnimationClip*>, PictureSet> pictureSets;
    std::vector<PictureItem> pictureItems;
    std::vector<PictureInstance> pictureInstances;
    GLuint captureProg = 0, pictureProg = 0, pictureVao = 0, quadVbo = 0, quadIbo = 0, pictureVbo = 0;
    // Filled by position from the list in Init, so a new member has to be added at the same place
    // in both. `columns` holds the location of u_cells, which takes the cells to a row and the
    // number of rows.
    struct PictureUniforms {
        GLint viewProj, camPos, toLight, fog, fogRange, columns, pictures, swatches, fixed, color, vertexColors,
            lightColor, ambient, fogColor;
    } pu{};
    // Bone matrices of this view's skinned meshes that have no clip, a row for each, with the row
    // and bone counts its texture was made for.
    GLuint dynPalette = 0;
    int dynRows = 0, dynBones = 0;
    std::vector<float> dynData;
    std::vector<Item> items;
    std::vector<Instance> instances;
    // Per-frame lists, cleared and refilled so that a steady frame allocates nothing.
    std::vector<std::pair<const Renderer*, const LODGroup*>> lodMember, lodMemberScratch;
    std::vector<std::pair<const LODGroup*, int>> lodChoice;
    std::vector<const Renderer*> liveRenderers;
    std::vector<Camera*> cams;
    std::vector<MeshRenderer*> meshRenderers;
    std::vector<SkinnedMeshRenderer*> skinned;
    std::vector<LODGroup*> groups;
    // A skinned mesh waiting for the shared table to be uploaded: `a` and `b` are its bounds in
    // the world and `row` its place in the table. It cannot become an item sooner, because the
    // texture may still be replaced by a larger one.
    struct Pending {
        SkinnedMeshRenderer* r;
        GpuMesh* gm;
        Vec3 a, b;
        int row;
        float hiddenBones;
    };
    std::vector<Pending> dynamicOnes;
    // Riders drawn from their pose tables this view, held back until the occlusion grid is filled.
    struct Posed {
        // Keeps the pose row in anim.x and the world bounds over all poses in `a` and `b`, so that
        // the second pass need not work out anything twice.
        SkinnedMeshRenderer* r;
        GpuMesh* gm;
        Palette* pal;
        Mat4 model;
        Vec4 anim;
        Vec3 a, b;
        float hiddenBones;
    };
    std::vector<Posed> posed;
    OcclusionGrid occlusion;
    std::vector<float> lineData;
    // The stretches in view of every mesh in stretches this frame, nearest first, gathered into one
    // index list: a draw shows any number of them, and what is near covers what is far before it is
    // shaded.
    std::vector<uint32_t> viewIndices;
    std::vector<std::pair<float, int>> viewChunks;
    GLuint viewIbo = 0;
    size_t viewIboBytes = 0;
    std::vector<MeshVertex> stagingVerts;
    std::vector<uint32_t> stagingIndices;
    std::vector<Vec3> stagingNormals;
    int64_t frame = 0;
    // The UI's texture: layer 0 the glyph atlas (its texels in alpha), layer 1 + k picture page k.
    int uiLayers = 0, uiLayerHeight = 0;
    uint64_t pagesVersion = 0;
    std::vector<uint8_t> glyphRows;  // glyph texels widened to RGBA for an upload

    // Filled by position in Init, once for each program. A uniform that a program does not have
    // gets the location -1, which GL ignores when it is set.
    struct Uniforms {
        GLint viewProj, camPos, sky, palette, color, lit, vertexColors, toLight, lightColor, ambient,
            fog, fogColor, fogRange, swatches;
    } u[kPrograms]{};

    // Returns the GPU copy, building it when the mesh is new or its version has moved on, or null
    // when there is nothing to draw. Each call also marks the entry as used in this frame, which
    // is what keeps it from being removed at the end of Render.
    GpuMesh* Upload(const std::shared_ptr<Mesh>& mesh) {
        GpuMesh& g = meshes[mesh.get()];
        g.lastUsed = frame;
        // The version alone is not enough: a new mesh at a freed mesh's address could carry the
        // same number, and the expired source shows that.
        if (g.version == mesh->version && !g.source.expired()) return g.vao ? &g : nullptr;
        g.source = mesh;
        g.version = mesh->version;
        g.faceted = mesh->faceted;
        size_t n = mesh->vertices.size();
        // The staging lists keep their storage, so a mesh that changes every frame uploads without
        // allocating (normals are only worked out for a mesh that has none).
        const std::vector<Vec3>* normalsOf = &mesh->normals;
        // Normals are worked out on a copy, so the shared mesh is left as it was. The result is
        // swapped into the staging list, because `copy` ends with this block and `normalsOf` is
        // read after it.
        if (mesh->normals.size() != n) {
            Mesh copy;
            copy.vertices = mesh->vertices;
            copy.submeshes = mesh->submeshes;
            copy.RecalculateNormals();
            stagingNormals.swap(copy.normals);
            normalsOf = &stagingNormals;
        }
        const std::vector<Vec3>& normals = *normalsOf;
        std::vector<MeshVertex>& verts = stagingVerts;
        verts.resize(n);
        g.bmin = Vec3(1e30f);
        g.bmax = Vec3(-1e30f);
        // Weights count only when there is one set for every vertex; otherwise the mesh is
        // uploaded with empty bones.
        bool skin = !mesh->boneWeights.empty() && mesh->boneWeights.size() == n;
        // Assumed for every skinned mesh until a vertex says otherwise. One vertex with a second
        // influence, or with a first weight that is not exactly 1, moves the whole mesh to the
        // program that blends.
        g.rigid = skin;
        for (size_t i = 0; i < n; ++i) {
            MeshVertex& v = verts[i];
            Vec3 p = mesh->vertices[i];
            g.bmin = glm::min(g.bmin, p);
            g.bmax = glm::max(g.bmax, p);
            std::memcpy(v.pos, &p, sizeof v.pos);
            std::memcpy(v.normal, &normals[i], sizeof v.normal);
            Color32 c = i < mesh->colors32.size() ? mesh->colors32[i] : Color32{};
            v.color[0] = c.r;
            v.color[1] = c.g;
            v.color[2] = c.b;
            v.color[3] = c.a;
            if (skin) {
                const BoneWeight& w = mesh->boneWeights[i];
                if (w.weight0 != 1.0f || w.weight1 != 0.0f || w.weight2 != 0.0f || w.weight3 != 0.0f) g.rigid = false;
                int idx[4] = {w.boneIndex0, w.boneIndex1, w.boneIndex2, w.boneIndex3};
                float wt[4] = {w.weight0, w.weight1, w.weight2, w.weight3};
                for (int k = 0; k < 4; ++k) {
                    // The attribute is a byte, so an index outside its range is clamped rather
                    // than wrapped round to some other bone.
                    v.bones[k] = static_cast<uint8_t>(std::clamp(idx[k], 0, 255));
                    v.weights[k] = wt[k];
                }
            } else {
                std::memset(v.bones, 0, sizeof v.bones);
                std::memset(v.weights, 0, sizeof v.weights);
            }
        }
        std::vector<uint32_t>& indices = stagingIndices;
        indices.clear();
        g.submeshes.clear();
        g.chunks.clear();
        size_t nextChunk = 0;  // of submesh 0: the next stretch whose start or end is still to be met
        bool inChunk = false;
        for (size_t si = 0; si < mesh->submeshes.size(); ++si) {
            const auto& s = mesh->submeshes[si];
            int first = static_cast<int>(indices.size());
            // Steps by whole triangles; one or two indices left over at the end are ignored.
            for (size_t i = 0; i + 2 < s.size(); i += 3) {
                // Stretches are kept in uploaded indices, which skip the broken triangles.
                while (si == 0 && nextChunk < mesh->chunks.size()) {
                    const Mesh::Chunk& c = mesh->chunks[nextChunk];
                    // Stretches are met in order as the triangles go by, and one triangle can both
                    // end a stretch and start the next, hence the loop. With stretches of six
                    // indices at 0 and 6, the triangle at 6 closes the first and opens the second.
                    // Had the triangle at 3 been broken, the first would have a count of 3. This
                    // needs the mesh's stretches sorted and free of overlap.
                    if (!inChunk && static_cast<size_t>(c.firstIndex) <= i) {
                        g.chunks.push_back(
                            {static_cast<int>(indices.size()), 0, c.boundsMin, c.boundsMax, c.fromM, c.toM, {}, 0});
                        inChunk = true;
                    } else if (inChunk && static_cast<size_t>(c.firstIndex + c.indexCount) <= i) {
                        g.chunks.back().count = static_cast<int>(indices.size()) - g.chunks.back().first;
                        inChunk = false;
                        ++nextChunk;
                    } else {
                        break;
                    }
                }
                int a = s[i], b = s[i + 1], c = s[i + 2];
                // A triangle with any index out of range is dropped whole, so no uploaded index
                // points past the vertices.
                if (a < 0 || b < 0 || c < 0 || a >= (int)n || b >= (int)n || c >= (int)n) continue;
                indices.push_back(a);
                indices.push_back(b);
                indices.push_back(c);
            }
            // The last stretch has no later triangle to close it, so the end of the submesh does.
            if (si == 0 && inChunk) {
                g.chunks.back().count = static_cast<int>(indices.size()) - g.chunks.back().first;
                inChunk = false;
            }
            // An empty submesh is entered too, so that submesh numbers still match the renderer's
            // material numbers.
            g.submeshes.push_back({first, static_cast<int>(indices.size()) - first});
        }
        g.triangles = static_cast<int>(indices.size() / 3);
        for (GpuMesh::Chunk& ch : g.chunks) {
            constexpr int n = GpuMesh::Chunk::kSplit;
            Vec3 lo[n * n], hi[n * n];
            std::fill(std::begin(lo), std::end(lo), Vec3(1e30f));
            std::fill(std::begin(hi), std::end(hi), Vec3(-1e30f));
            // The floor keeps the division below finite for a stretch that is flat along some
            // axis.
            const Vec3 size = glm::max(ch.bmax - ch.bmin, Vec3(1e-6f));
            for (int i = ch.first; i + 2 < ch.first + ch.count; i += 3) {
                const Vec3 a = mesh->vertices[indices[i]], b = mesh->vertices[indices[i + 1]],
                           c = mesh->vertices[indices[i + 2]];
                // The triangle's middle is scaled to the box and numbered x + 2 * z: at 0.7 of the
                // width and 0.2 of the depth it is (1.4, 0.4), which is quarter 1. The clamp takes
                // in a middle on the far edge, which comes out as 2. The whole triangle then
                // widens that quarter's bounds, so these may overlap their neighbours'.
                const Vec3 at = ((a + b + c) / 3.0f - ch.bmin) / size * float(n);
                const int q = std::clamp(static_cast<int>(at.x), 0, n - 1) + n * std::clamp(static_cast<int>(at.z), 0, n - 1);
                lo[q] = glm::min(lo[q], glm::min(a, glm::min(b, c)));
                hi[q] = glm::max(hi[q], glm::max(a, glm::max(b, c)));
            }
            ch.parts = 0;
            for (int q = 0; q < n * n; ++q)
                if (lo[q].x <= hi[q].x) {
                    ch.part[ch.parts][0] = lo[q];
                    ch.part[ch.parts][1] = hi[q];
                    ++ch.parts;
                }
        }
        g.chunkIndices.clear();
        g.viewCells.clear();
        g.visibleChunks.clear();
        // The visibility bits are numbered by the mesh's own stretches. If some of them were never
        // reached above, the numbers would not match, so the table is left out and only distance
        // and frustum decide.
        if (g.chunks.size() == mesh->chunks.size()) {
            // One bit for each stretch, rounded up to whole words: 40 stretches take two.
            const size_t words = (mesh->chunks.size() + 31) / 32;
            bool whole = true;
            // A single cell pointing past the end of the table discards the table for the whole
            // mesh.
            for (const Mesh::ViewCell& c : mesh->viewCells)
                whole = whole && c.firstWord >= 0 && c.firstWord + words <= mesh->visibleChunks.size();
            if (whole) {
                g.viewCells = mesh->viewCells;
                g.visibleChunks = mesh->visibleChunks;
            }
        }
        if (!g.chunks.empty() && !g.submeshes.empty()) {
            // Kept on the CPU because every view copies the stretches it shows out of it into its
            // own index list.
            g.chunkIndices.assign(indices.begin() + g.submeshes[0].first,
                                  indices.begin() + g.submeshes[0].first + g.submeshes[0].second);
            // Room for the whole mesh in a view's list, so that no frame later in the race grows it.
            viewIndices.reserve(g.chunkIndices.size());
            viewChunks.reserve(g.chunks.size());
        }
        // The entry stays, with its version recorded and no buffers, so the next call returns null
        // at once and does not go through the vertices again.
        if (n == 0 || indices.empty()) {
            Release(g);
            g.version = mesh->version;
            g.source = mesh;
            return nullptr;
        }
        // Names are made once and kept over later versions of the mesh; only the contents are
        // replaced.
        if (!g.vao) {
            gl::GenVertexArrays(1, &g.vao);
            gl::GenBuffers(1, &g.vbo);
            gl::GenBuffers(1, &g.ibo);
        }
        gl::BindVertexArray(g.vao);
        gl::BindBuffer(GL_ARRAY_BUFFER, g.vbo);
        gl::BufferData(GL_ARRAY_BUFFER, verts.size() * sizeof(MeshVertex), verts.data(), GL_STATIC_DRAW);
        // The element buffer binding is part of the vertex array's state, so it has to be made
        // while that array is bound. Draws then need no binding of their own, except for those
        // from the view's index list.
        gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * 4, indices.data(), GL_STATIC_DRAW);
        auto attr = [](GLuint i, int n, GLenum t, bool norm, size_t off) {
            gl::EnableVertexAttribArray(i);
            gl::VertexAttribPointer(i, n, t, norm ? GL_TRUE : GL_FALSE, sizeof(MeshVertex),
                                    reinterpret_cast<const void*>(off));
        };
        // The locations are those of the mesh shader. Colours are normalised to 0 to 1, while bone
        // indices arrive as plain floats from 0 to 255, which the shader rounds back.
        attr(0, 3, GL_FLOAT, false, offsetof(MeshVertex, pos));
        attr(1, 3, GL_FLOAT, false, offsetof(MeshVertex, normal));
        attr(2, 4, GL_UNSIGNED_BYTE, true, offsetof(MeshVertex, color));
        attr(3, 4, GL_UNSIGNED_BYTE, false, offsetof(MeshVertex, bones));
        attr(4, 4, GL_FLOAT, false, offsetof(MeshVertex, weights));
        // The instance attributes are only switched on here, advancing once an instance. Their
        // pointers depend on the batch and are set by SetInstanceAttribs just before each draw.
        for (GLuint i = 5; i <= 10; ++i) {
            gl::EnableVertexAttribArray(i);
            gl::VertexAttribDivisor(i, 1);
        }
        gl::BindVertexArray(0);
        return &g;
    }

    void Release(GpuMesh& g) {
        if (g.vao) gl::DeleteVertexArrays(1, &g.vao);
        if (g.vbo) gl::DeleteBuffers(1, &g.vbo);
        if (g.ibo) gl::DeleteBuffers(1, &g.ibo);
        // Zeroed names make a second call harmless and tell Upload to make new ones.
        g.vao = g.vbo = g.ibo = 0;
    }

    // The shaders read these tables by texelFetch, so no filtering is wanted, and 32-bit float
    // textures cannot be relied on to filter in GLES 3.0. The texture stays bound on the active
    // unit afterwards.
    static GLuint MakeFloatTexture(int w, int h, const float* data) {
        GLuint t = 0;
        gl::GenTextures(1, &t);
        gl::BindTexture(GL_TEXTURE_2D, t);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, data);
        return t;
    }

    // Writes the upper three rows, 12 floats, with the translation in the fourth float of each.
    // The last row of an affine matrix is (0, 0, 0, 1) and is put back by the shader. glm indexes
    // by column first, hence m[c][r].
    static void PutMatrix(float* dst, const Mat4& m) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) dst[r * 4 + c] = m[c][r];
    }

    // The pose table of a mesh under a clip: kRowsPerKey rows per key of the clip, sampled between
    // the keys as the clip does, each bone's skinning matrix in the animator's space. Built from the
    // first renderer seen; every renderer of the same mesh shares the skeleton's rest pose.
    static constexpr int kRowsPerKey = 4;
    // Finds or builds the table. The pointer leads into a map whose elements stay in place, and
    // Render removes tables only after its last view, so it may be kept for the length of a frame.
    Palette* Baked(const SkinnedMeshRenderer& smr, const Animator& anim,
                   std::shared_ptr<const AnimationClip> clip) {
        const Mesh* mesh = smr.sharedMesh.get();
        const std::pair<const Mesh*, const AnimationClip*> key{mesh, clip.get()};
        auto it = palettes.find(key);
        // An expired mesh under this key means that its address has been taken over, so the table
        // is made again in the same entry.
        if (it != palettes.end() && !it->second.mesh.expired()) {
            it->second.lastUsed = frame;
            return &it->second;
        }
        Palette& p = palettes[key];
        if (p.tex) gl::DeleteTextures(1, &p.tex);
        p.mesh = smr.sharedMesh;
        p.clip = clip;
        p.lastUsed = frame;
        p.bones = static_cast<int>(smr.bones.size());
        // A clip of 8 samples makes 32 rows, and row 5 is phase 5 / 32 = 0.156. The last row stops
        // short of phase 1, which is row 0 again.
        p.rows = clip->samples * kRowsPerKey;
        std::vector<float> data(static_cast<size_t>(p.bones) * 12 * p.rows, 0.0f);
        const Transform* root = anim.transform();
        Mat4 rootInv = root->worldToLocalMatrix();
        std::vector<const AnimationClip::Track*> tracks;
        for (int r = 0; r < p.rows; ++r) {
            float phase = static_cast<float>(r) / p.rows;
            for (int b = 0; b < p.bones; ++b) {
                const Transform* bone = smr.bones[b].get();
                Mat4 m(1.0f);
                if (bone) {
                    const Transform* t = bone;
                    // Climbs from the bone to the animator, putting each parent's local matrix in
                    // front, which gives the bone's pose in the animator's space. Tracks are found
                    // by object name; an object without one keeps the rotation it has at this
                    // moment.
                    for (; t && t != root; t = t->parent()) {
                        const AnimationClip::Track* tr = clip->Find(t->gameObject()->name);
                        m = LocalMatrix(t, tr ? clip->Sample(*tr, phase) : t->localRotation) * m;
                    }
                    // The climb ran out of parents without meeting the animator, so the bone is
                    // not below it. It gets its present place relative to the animator, the same
                    // in every row.
                    if (t != root) m = rootInv * bone->localToWorldMatrix();
                }
                // The bind pose takes a vertex from the mesh's rest space into the bone's, and `m`
                // takes it on to the animator's space. A bone without one uses the identity.
                Mat4 bind = b < static_cast<int>(mesh->bindposes.size()) ? mesh->bindposes[b] : Mat4(1.0f);
                PutMatrix(&data[(static_cast<size_t>(r) * p.bones + b) * 12], m * bind);
            }
        }
        p.tex = MakeFloatTexture(p.bones * 3, p.rows, data.data());
        // Bounds over every row, for culling.
        p.posedMin = Vec3(1e30f);
        p.posedMax = Vec3(-1e30f);
        const bool weighted = mesh->boneWeights.size() == mesh->vertices.size();
        // Stays true only if the three corners of each triangle name the same first bone. Were a
        // triangle shared by two bones, neither bone's bounds would hold all of it, and hiding a
        // model part by part could lose it.
        bool onePart = weighted;
        for (const auto& sub : mesh->submeshes)
            for (size_t t = 0; onePart && t + 2 < sub.size(); t += 3) {
                const auto bone = [&](int v) {
                    return v >= 0 && static_cast<size_t>(v) < mesh->boneWeights.size() ? mesh->boneWeights[v].boneIndex0 : -1;
                };
                onePart = bone(sub[t]) == bone(sub[t + 1]) && bone(sub[t]) == bone(sub[t + 2]);
            }
        // The pair for row r and bone b starts at (r * bones + b) * 2: with 10 bones, row 2 and
        // bone 3 have entries 46 and 47. Render's occlusion test walks the same layout.
        p.parts.assign(onePart ? static_cast<size_t>(p.rows) * p.bones * 2 : 0, Vec3(0.0f));
        for (size_t i = 0; i < p.parts.size(); i += 2) {
            p.parts[i] = Vec3(1e30f);
            p.parts[i + 1] = Vec3(-1e30f);
        }
        for (int r = 0; r < p.rows; ++r)
            for (size_t i = 0; i < mesh->vertices.size(); ++i) {
                const Vec3 v = mesh->vertices[i];
                auto at = [&](int b) {
                    // A vertex on a bone that the renderer does not have stays where the mesh puts
                    // it at rest.
                    if (b < 0 || b >= p.bones) return v;
                    const float* m = &data[(static_cast<size_t>(r) * p.bones + b) * 12];
                    return Vec3(m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
                                m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]);
                };
                Vec3 q = v;
                if (weighted) {
                    const BoneWeight& w = mesh->boneWeights[i];
                    q = at(w.boneIndex0) * w.weight0;
                    if (w.weight1 > 0.0f) q += at(w.boneIndex1) * w.weight1;
                    if (w.weight2 > 0.0f) q += at(w.boneIndex2) * w.weight2;
                    if (w.weight3 > 0.0f) q += at(w.boneIndex3) * w.weight3;
                }
                p.posedMin = glm::min(p.posedMin, q);
                p.posedMax = glm::max(p.posedMax, q);
                // The posed position goes into the bounds of the vertex's first bone, whatever its
                // other weights, which matches the way the triangles were grouped above.
                const int b = weighted ? mesh->boneWeights[i].boneIndex0 : -1;
                if (!p.parts.empty() && b >= 0 && b < p.bones) {
                    Vec3* part = &p.parts[(static_cast<size_t>(r) * p.bones + b) * 2];
                    part[0] = glm::min(part[0], q);
                    part[1] = glm::max(part[1], q);
                }
            }
        // A mesh without vertices leaves the bounds inside out; they become a point at the origin.
        if (p.posedMin.x > p.posedMax.x) p.posedMin = p.posedMax = Vec3(0.0f);
        // Moved out last, since the bounds above are still worked out from it.
        p.matrices = std::move(data);
        return &p;
    }

    // The pictures of the renderer's picture mesh on its skeleton at the poses of `pal`, taken the
    // first time a renderer asks (nullptr when they cannot be). `distance`: how far from the camera
    // the pictures first show, where they are to match the mesh best.
    PictureSet* Pictures(const SkinnedMeshRenderer& r, const Palette& pal, float distance) {
        const Mesh* mesh = r.impostor.get();
        const std::pair<const Mesh*, const AnimationClip*> key{mesh, pal.clip.get()};
        auto found = pictureSets.find(key);
        // A living entry is final, whether it has a texture or records a failure. This keeps a
        // mesh that cannot be captured from costing the work, and the warning, again in each
        // frame.
        if (found != pictureSets.end() && !found->second.mesh.expired())
            return found->second.tex ? &found->second : nullptr;
        // From here on the entry exists with no texture, so each early return below is remembered
        // as a failure. An old texture has to be deleted before the entry is reset, or its name
        // would be lost.
        PictureSet& set = pictureSets[key];
        if (set.tex) gl::DeleteTextures(1, &set.tex);
        set = PictureSet{};
        set.mesh = r.impostor;
        set.clip = pal.clip;
        set.label = mesh->name + " pic";
        const size_t n = mesh->vertices.size();
        const bool weighted = mesh->boneWeights.size() == n;
        // Without the table's CPU copy there is nothing to pose by, and without a capture program
        // nothing to draw with.
        if (n == 0 || pal.matrices.empty() || pal.rows <= 0 || !captureProg) return nullptr;
        // The pose table is the renderer's own mesh's: it poses the picture's mesh only on the same
        // bind poses.
        if (!r.sharedMesh || r.sharedMesh->bindposes != mesh->bindposes) {
            Log::Warning("render: " + mesh->name + " is not on its renderer's skeleton; drawn as a mesh");
            return nullptr;
        }
        Mesh lit;
        const std::vector<Vec3>* normals = &mesh->normals;
        if (mesh->normals.size() != n) {
            lit.vertices = mesh->vertices;
            lit.submeshes = mesh->submeshes;
            lit.RecalculateNormals();
            normals = &lit.normals;
        }
        // Colour codes: a numbered vertex its swatch, others one of the model's fixed colours.
        std::vector<uint8_t> codes(n);
        std::vector<Color32> fixedColours;
        // Codes 0 to 15 are swatches and 16 to 47 fixed colours. Alpha 0 marks a vertex whose red
        // byte is a swatch number, as in the mesh shader; a number above 15 is held at 15. Other
        // colours are compared by red, green and blue alone, and each new one takes the next free
        // place.
        for (size_t i = 0; i < n; ++i) {
            const Color32 c = i < mesh->colors32.size() ? mesh->colors32[i] : Color32{255, 255, 255, 255};
            if (c.a == 0) {
                codes[i] = std::min<uint8_t>(c.r, 15);
                continue;
            }
            size_t k = 0;
            while (k < fixedColours.size() &&
                   (fixedColours[k].r != c.r || fixedColours[k].g != c.g || fixedColours[k].b != c.b))
                ++k;
            if (k == fixedColours.size()) {
                if (k < static_cast<size_t>(kPictureFixed)) {
                    fixedColours.push_back(c);
                } else {  // more than the table holds: the nearest one
                    // The closest colour by squared distance over the three channels.
                    int best = 1 << 30;
                    for (size_t j = 0; j < fixedColours.size(); ++j) {
                        const int dr = fixedColours[j].r - c.r, dg = fixedColours[j].g - c.g, db = fixedColours[j].b - c.b;
                        if (dr * dr + dg * dg + db * db < best) {
                            best = dr * dr + dg * dg + db * db;
                            k = j;
                        }
                    }
                }
            }
            codes[i] = static_cast<uint8_t>(16 + k);
        }
        for (size_t k = 0; k < fixedColours.size(); ++k) {
            set.fixed[k * 3] = fixedColours[k].r / 255.0f;
            set.fixed[k * 3 + 1] = fixedColours[k].g / 255.0f;
            set.fixed[k * 3 + 2] = fixedColours[k].b / 255.0f;
        }
        // The model posed at each phase, skinned here: it is drawn only these few times.
        struct PictureVertex {
            float pos[3];
            float normal[3];
            uint8_t code[4];
        };
        // The phases lie one after another, n vertices each. All of them share one index list, and
        // drawing a phase only moves the attribute offsets.
        std::vector<PictureVertex> verts(n * kPicturePhases);
        Vec3 bmin(1e30f), bmax(-1e30f);
        for (int ph = 0; ph < kPicturePhases; ++ph) {
            // Spreads the phases evenly over the table: with 32 rows, phase 1 takes row 5 (5.33)
            // and phase 5 row 27 (26.67). addPicture turns a row back into a phase by the inverse
            // ratio.
            const int row = static_cast<int>(std::lround(static_cast<double>(ph) * pal.rows / kPicturePhases)) % pal.rows;
            for (size_t i = 0; i < n; ++i) {
                const Vec3 v = mesh->vertices[i], nv = (*normals)[i];
                Vec3 q(0.0f), qn(0.0f);
                auto add = [&](int b, float w) {
                    // An unknown bone leaves its share of the vertex at rest, as in Baked. An
                    // unweighted mesh comes this way with a weight of 1.
                    if (b < 0 || b >= pal.bones) {
                        q += v * w;
                        qn += nv * w;
                        return;
                    }
                    const float* m = &pal.matrices[(static_cast<size_t>(row) * pal.bones + b) * 12];
                    q += Vec3(m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
                              m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]) * w;
                    qn += Vec3(m[0] * nv.x + m[1] * nv.y + m[2] * nv.z, m[4] * nv.x + m[5] * nv.y + m[6] * nv.z,
                               m[8] * nv.x + m[9] * nv.y + m[10] * nv.z) * w;
                };
                if (weighted) {
                    const BoneWeight& w = mesh->boneWeights[i];
                    add(w.boneIndex0, w.weight0);
                    if (w.weight1 > 0.0f) add(w.boneIndex1, w.weight1);
                    if (w.weight2 > 0.0f) add(w.boneIndex2, w.weight2);
                    if (w.weight3 > 0.0f) add(w.boneIndex3, w.weight3);
                } else {
                    add(-1, 1.0f);
                }
                PictureVertex& out = verts[static_cast<size_t>(ph) * n + i];
                std::memcpy(out.pos, &q, sizeof out.pos);
                std::memcpy(out.normal, &qn, sizeof out.normal);
                out.code[0] = codes[i];
                out.code[1] = out.code[2] = out.code[3] = 0;
                bmin = glm::min(bmin, q);
                bmax = glm::max(bmax, q);
            }
        }
        // One middle and one radius for all the phases, so that the model does not shift or change
        // size on screen when the picture changes with the phase.
        set.center = (bmin + bmax) * 0.5f;
        float radius = 0.0f;
        for (const PictureVertex& v : verts)
            radius = std::max(radius, glm::length(Vec3(v.pos[0], v.pos[1], v.pos[2]) - set.center));
        radius = std::max(radius * 1.01f, 1e-3f);
        // At least twice the radius keeps the viewer outside the sphere, which the square root
        // below and a near plane in front of the viewer both need. A caller that passes 0 gets
        // this smallest distance.
        const float dist = std::max(distance, 2.0f * radius);
        // The sphere round the model seen from `dist` fills the square whose half size this is.
        set.half = radius * dist / std::sqrt(dist * dist - radius * radius);
        std::vector<uint32_t> indices;
        for (const auto& sub : mesh->submeshes)
            for (size_t t = 0; t + 2 < sub.size(); t += 3) {
                const int a = sub[t], b = sub[t + 1], c = sub[t + 2];
                if (a < 0 || b < 0 || c < 0 || a >= (int)n || b >= (int)n || c >= (int)n) continue;
                indices.insert(indices.end(), {uint32_t(a), uint32_t(b), uint32_t(c)});
            }
        if (indices.empty()) return nullptr;

        // This runs in the middle of a camera's pass, so the target and viewport in use are read
        // here and put back at the end.
        GLint previousFbo = 0, previousViewport[4] = {};
        gl::GetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
        gl::GetIntegerv(GL_VIEWPORT, previousViewport);
        constexpr int kRows = (kPictureYaws + kPictureColumns - 1) / kPictureColumns;
        const int width = kPictureColumns * kPictureCell, height = kRows * kPictureCell;
        const int layers = kPicturePhases * kPicturePitches;
        gl::GenTextures(1, &set.tex);
        // Works on unit 2, where Render binds picture textures anyway, and returns to unit 0,
        // which the code that follows expects to be active.
        gl::ActiveTexture(GL_TEXTURE2);
        gl::BindTexture(GL_TEXTURE_2D_ARRAY, set.tex);
        // Nearest texels: a code or a normal cannot be blended with its neighbour's.
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl::TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, width, height, layers, 0, GL_RGBA,
                       GL_UNSIGNED_BYTE, nullptr);
        gl::ActiveTexture(GL_TEXTURE0);
        GLuint fbo = 0, depth = 0, vao = 0, vbo = 0, ibo = 0;
        gl::GenRenderbuffers(1, &depth);
        gl::BindRenderbuffer(GL_RENDERBUFFER, depth);
        gl::RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        gl::GenFramebuffers(1, &fbo);
        gl::BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        gl::GenVertexArrays(1, &vao);
        gl::GenBuffers(1, &vbo);
        gl::GenBuffers(1, &ibo);
        gl::BindVertexArray(vao);
        gl::BindBuffer(GL_ARRAY_BUFFER, vbo);
        gl::BufferData(GL_ARRAY_BUFFER, verts.size() * sizeof(PictureVertex), verts.data(), GL_STATIC_DRAW);
        gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * 4, indices.data(), GL_STATIC_DRAW);
        for (GLuint a = 0; a < 3; ++a) gl::EnableVertexAttribArray(a);
        gl::UseProgram(captureProg);
        auto loc = [&](const char* name) { return gl::GetUniformLocation(captureProg, name); };
        const GLint uCenter = loc("u_center"), uRight = loc("u_right"), uUp = loc("u_up"), uDir = loc("u_dir"),
                    uView = loc("u_view"), uDistance = loc("u_distance");
        // The depth range hugs the sphere. With distance 2 and radius 1 it runs from 1 to 3, and
        // the mapping is (2 * z - 3) / z, which is -1 at the near end and 1 at the far end.
        const float nearZ = dist - radius, farZ = dist + radius;
        gl::Uniform3f(uCenter, set.center.x, set.center.y, set.center.z);
        gl::Uniform3f(uView, dist / set.half, (farZ + nearZ) / (farZ - nearZ), -2.0f * farZ * nearZ / (farZ - nearZ));
        gl::Uniform1f(uDistance, dist);
        gl::Disable(GL_BLEND);
        gl::Disable(GL_SCISSOR_TEST);
        gl::Enable(GL_DEPTH_TEST);
        gl::DepthFunc(GL_LESS);
        gl::DepthMask(GL_TRUE);
        gl::Enable(GL_CULL_FACE);
        // Clockwise faces are the front ones, the same rule as for the meshes in Render, so a
        // picture shows the faces that the mesh would.
        gl::FrontFace(GL_CW);
        gl::CullFace(GL_BACK);
        gl::ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        bool complete = true;
        // Starts with whole squares; each picture's entry is then narrowed to what the model
        // covers there. The index is layer * 24 + cell, which addPicture repeats.
        set.rects.assign(static_cast<size_t>(layers) * kPictureYaws, Vec4(-1.0f, -1.0f, 1.0f, 1.0f));
        for (int ph = 0; ph < kPicturePhases && complete; ++ph) {
            const size_t base = static_cast<size_t>(ph) * n * sizeof(PictureVertex);
            gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(PictureVertex),
                                    reinterpret_cast<const void*>(base + offsetof(PictureVertex, pos)));
            gl::VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(PictureVertex),
                                    reinterpret_cast<const void*>(base + offsetof(PictureVertex, normal)));
            gl::VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(PictureVertex),
                                    reinterpret_cast<const void*>(base + offsetof(PictureVertex, code)));
            for (int pj = 0; pj < kPicturePitches && complete; ++pj) {
                gl::FramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, set.tex, 0,
                                            ph * kPicturePitches + pj);
                // Tested for each layer as it is attached. The first one that cannot be drawn to
                // ends all the loops, and the set is given up below.
                if (gl::CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                    complete = false;
                    break;
                }
                // The clear takes in all 24 cells of the layer at once, since all the directions
                // of a pitch share one colour layer and one depth buffer.
                gl::Viewport(0, 0, width, height);
                gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                const float pitch = kPicturePitchDeg[pj] * Mathf::Deg2Rad;
                for (int k = 0; k < kPictureYaws; ++k) {
                    const float yaw = kPictureYawDeg[k] * Mathf::Deg2Rad;
                    // From the viewer towards the model, in the model's space. Yaw 0 looks along
                    // +z, and a pitch of 26 degrees tilts the direction down to y = -0.44.
                    // addPicture measures its angles the same way and must go on doing so.
                    const Vec3 dir(std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch));
                    const Vec3 right = glm::normalize(glm::cross(Vec3(0, 1, 0), dir));
                    const Vec3 up = glm::cross(dir, right);
                    // Cell 13 is column 1 of row 1, so its picture starts at texel (128, 128). The
                    // picture shader works out the same place from the cell number.
                    gl::Viewport(k % kPictureColumns * kPictureCell, k / kPictureColumns * kPictureCell, kPictureCell,
                                 kPictureCell);
                    Vec2 lo(1.0f), hi(-1.0f);
                    for (size_t i = 0; i < n; ++i) {
                        const PictureVertex& v = verts[static_cast<size_t>(ph) * n + i];
                        const Vec3 q = Vec3(v.pos[0], v.pos[1], v.pos[2]) - set.center;
                        // The same perspective as the capture shader's, worked out on the CPU, so
                        // the rectangle found here is the one the model fills in the texture.
                        const float w = std::max(dist + glm::dot(q, dir), 1e-3f) * set.half / dist;
                        const Vec2 at(glm::dot(q, right) / w, glm::dot(q, up) / w);
                        lo = glm::min(lo, at);
                        hi = glm::max(hi, at);
                    }
                    // A texel's margin round it, so the edge texels are not cut.
                    const float margin = 2.0f / kPictureCell;
                    set.rects[static_cast<size_t>(ph * kPicturePitches + pj) * kPictureYaws + k] =
                        lo.x > hi.x ? Vec4(0.0f) : Vec4(glm::max(lo - margin, Vec2(-1.0f)), glm::min(hi + margin, Vec2(1.0f)));
                    gl::Uniform3f(uRight, right.x, right.y, right.z);
                    gl::Uniform3f(uUp, up.x, up.y, up.z);
                    gl::Uniform3f(uDir, dir.x, dir.y, dir.z);
                    gl::DrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
                }
            }
        }
        gl::BindVertexArray(0);
        // Framebuffer, viewport and depth function go back to what the view was using. Blending,
        // culling and winding need no such care, as Render sets them before it draws.
        gl::BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
        gl::Viewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
        gl::DeleteFramebuffers(1, &fbo);
        gl::DeleteRenderbuffers(1, &depth);
        gl::DeleteVertexArrays(1, &vao);
        GLuint buffers[] = {vbo, ibo};
        gl::DeleteBuffers(2, buffers);
        gl::DepthFunc(GL_LEQUAL);
        if (!complete) {
            Log::Warning("render: the pictures of " + mesh->name + " could not be drawn");
            // A half-drawn texture is not kept, and the cleared name turns the entry into a
            // recorded failure.
            gl::DeleteTextures(1, &set.tex);
            set.tex = 0;
            return nullptr;
        }
        return &set;
    }

    // Points attributes 5 to 10 at the batch's first instance: instance 3 starts at byte 288.
    // Moving the pointers takes the place of a base instance, which GL 3.3 and GLES 3.0 draw calls
    // do not have. The pointers belong to the bound vertex array, so the mesh's own has to be
    // bound first.
    void SetInstanceAttribs(size_t firstInstance) {
        gl::BindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        size_t base = firstInstance * sizeof(Instance);
        for (int k = 0; k < 4; ++k)
            gl::VertexAttribPointer(5 + k, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                    reinterpret_cast<const void*>(base + sizeof(Vec4) * k));
        gl::VertexAttribPointer(9, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                reinterpret_cast<const void*>(base + offsetof(Instance, anim)));
        gl::VertexAttribPointer(10, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                reinterpret_cast<const void*>(base + offsetof(Instance, extra)));
    }

    // The swatch table's row for a set, written there the first time the set is seen; -1 when the
    // renderer has none or the table is full.
    float SwatchRowOf(const std::shared_ptr<const Swatches>& set) {
        if (!set) return -1.0f;
        // The first row that may be reused. The search goes on past it, since the set may already
        // have a later row.
        int free = -1;
        for (size_t i = 0; i < swatchRows.size(); ++i) {
            SwatchRow& row = swatchRows[i];
            // Both tests are needed: a new set can be given the address of one that is gone, and
            // its colours would then be the old ones.
            if (row.key == set.get() && !row.set.expired()) return static_cast<float>(i);
            if (free < 0 && row.set.expired()) free = static_cast<int>(i);
        }
        if (free < 0) {
            if (swatchRows.size() >= static_cast<size_t>(kSwatchRows)) return -1.0f;
            free = static_cast<int>(swatchRows.size());
            swatchRows.emplace_back();
        }
        // Claimed before the upload, so later renderers with the same set find the row without
        // another one. The colours are read this once, so a later change inside the set does not
        // reach the texture.
        swatchRows[free] = {set, set.get()};
        // Places that the set does not fill stay zero.
        uint8_t px[kSwatchColours * 4] = {};
        for (int c = 0; c < kSwatchColours && c < static_cast<int>(set->colors.size()); ++c) {
            const Color& k = set->colors[c];
            const float v[4] = {k.r, k.g, k.b, k.a};
            for (int j = 0; j < 4; ++j)
                px[c * 4 + j] = static_cast<uint8_t>(std::lround(std::clamp(v[j], 0.0f, 1.0f) * 255.0f));
        }
        // The table lives on unit 1. Unit 0 is made active again because the texture bindings
        // elsewhere in a view count on it.
        gl::ActiveTexture(GL_TEXTURE1);
        gl::BindTexture(GL_TEXTURE_2D, swatchTex);
        gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl::TexSubImage2D(GL_TEXTURE_2D, 0, 0, free, kSwatchColours, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        gl::ActiveTexture(GL_TEXTURE0);
        return static_cast<float>(free);
    }

    // Bits of the bones whose objects are off: their vertices are not drawn.
    static float HiddenBones(const SkinnedMeshRenderer& r) {
        // Bones 0 and 3 switched off give 1 + 8 = 9. The mask travels in a float, which holds
        // whole numbers exactly up to 24 bits, hence the limit here and in the shader; bones from
        // 24 on are drawn whether their objects are on or off.
        int mask = 0;
        for (size_t b = 0; b < r.bones.size() && b < 24; ++b)
            if (r.bones[b] && !r.bones[b]->gameObject()->activeInHierarchy()) mask |= 1 << b;
        return static_cast<float>(mask);
    }
};

SceneRenderer::SceneRenderer() : impl_(std::make_unique<Impl>()) {}
// Makes no GL calls. The GL objects go in Shutdown, which therefore has to run while the context
// still exists.
SceneRenderer::~SceneRenderer() = default;

bool SceneRenderer::Init(bool gles, std::string* error) {
    Impl& d = *impl_;
    d.gles = gles;
    // The #version line has to be the first of every shader, so the defines are added after this
    // header.
    std::string header = gles ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                              : "#version 330 core\nprecision highp float;\nprecision highp int;\n";
    bool linked = true;
    for (int k = 0; k < Impl::kPrograms && linked; ++k) {
        // Decodes a number made by ProgramOf: odd is flat, k % 6 of 2 or more is skinned and of 4
        // or more rigid too, k % 12 of 6 or more has swatches, and from 12 on the thinning
        // pattern. Changing one side without the other would draw meshes with the wrong program.
        std::string defs = k & 1 ? "#define SHADE flat\n" : "#define SHADE\n";
        if (k % 6 >= 2) defs += "#define SKINNED\n";
        if (k % 6 >= 4) defs += "#define RIGID\n";
        if (k % 12 >= 6) defs += "#define SWATCHES\n";
        if (k >= 12) defs += "#define THIN\n";
        d.meshProg[k] = Link(header + defs, kMeshVs, kMeshFs, error);
        linked = d.meshProg[k] != 0;
    }
    // Each program is tried only if the one before it linked, so testing the last one covers them
    // all and `error` keeps the first failure.
    d.lineProg = linked ? Link(header, kLineVs, kLineFs, error) : 0;
    d.uiProg = d.lineProg ? Link(header, kUiVs, kUiFs, error) : 0;
    d.captureProg = d.uiProg ? Link(header, kCaptureVs, kCaptureFs, error) : 0;
    d.pictureProg = d.captureProg ? Link(header, kPictureVs, kPictureFs, error) : 0;
    if (!d.pictureProg) return false;
    {
        const GLuint p = d.pictureProg;
        auto loc = [p](const char* name) { return gl::GetUniformLocation(p, name); };
        // In the order in which PictureUniforms declares its members.
        d.pu = {loc("u_viewProj"), loc("u_camPos"),   loc("u_toLight"),  loc("u_fog"),
                loc("u_fogRange"), loc("u_cells"),  loc("u_pictures"), loc("u_swatches"),
                loc("u_fixed"),    loc("u_color"),    loc("u_vertexColors"), loc("u_lightColor"),
                loc("u_ambient"),  loc("u_fogColor")};
        // One quad, its corners from (-1, -1) to (1, 1), and each picture's instance after it.
        const float corners[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
        const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        gl::GenVertexArrays(1, &d.pictureVao);
        gl::GenBuffers(1, &d.quadVbo);
        gl::GenBuffers(1, &d.quadIbo);
        gl::GenBuffers(1, &d.pictureVbo);
        gl::BindVertexArray(d.pictureVao);
        gl::BindBuffer(GL_ARRAY_BUFFER, d.quadVbo);
        gl::BufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        gl::EnableVertexAttribArray(0);
        gl::VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.quadIbo);
        gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        // Attribute 0 is the corner and these five advance once an instance. Their pointers are
        // set for each batch when the pictures are drawn.
        for (GLuint i = 1; i <= 5; ++i) {
            gl::EnableVertexAttribArray(i);
            gl::VertexAttribDivisor(i, 1);
        }
        gl::BindVertexArray(0);
    }
    for (int k = 0; k < Impl::kPrograms; ++k) {
        GLuint p = d.meshProg[k];
        d.u[k] = {gl::GetUniformLocation(p, "u_viewProj"), gl::GetUniformLocation(p, "u_camPos"),
               gl::GetUniformLocation(p, "u_sky"),
               gl::GetUniformLocation(p, "u_palette"),  gl::GetUniformLocation(p, "u_color"),
               gl::GetUniformLocation(p, "u_lit"),      gl::GetUniformLocation(p, "u_vertexColors"),
               gl::GetUniformLocation(p, "u_toLight"),  gl::GetUniformLocation(p, "u_lightColor"),
               gl::GetUniformLocation(p, "u_ambient"),  gl::GetUniformLocation(p, "u_fog"),
               gl::GetUniformLocation(p, "u_fogColor"), gl::GetUniformLocation(p, "u_fogRange"),
               gl::GetUniformLocation(p, "u_swatches")};
    }
    gl::GenBuffers(1, &d.instanceVbo);
    // The three rows of an identity 3x4 matrix, as PutMatrix would write them.
    float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    d.whitePalette = Impl::MakeFloatTexture(3, 1, identity);
    gl::GenTextures(1, &d.swatchTex);
    gl::BindTexture(GL_TEXTURE_2D, d.swatchTex);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Storage only: SwatchRowOf writes a row when a set first needs one, and instances without a
    // row do not read the table.
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSwatchColours, kSwatchRows, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);

    gl::GenVertexArrays(1, &d.lineVao);
    gl::GenBuffers(1, &d.lineVbo);
    gl::BindVertexArray(d.lineVao);
    gl::BindBuffer(GL_ARRAY_BUFFER, d.lineVbo);
    gl::EnableVertexAttribArray(0);
    // 28 bytes are three floats of position and four of colour, the layout in which Render gathers
    // the debug lines.
    gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 28, nullptr);
    gl::EnableVertexAttribArray(1);
    gl::VertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 28, reinterpret_cast<const void*>(12));

    gl::GenVertexArrays(1, &d.uiVao);
    gl::GenBuffers(1, &d.uiVbo);
    gl::BindVertexArray(d.uiVao);
    gl::BindBuffer(GL_ARRAY_BUFFER, d.uiVbo);
    gl::EnableVertexAttribArray(0);
    // The stride follows UiVertex but the offsets 0, 8, 16 and 20 are written out, so its fields
    // have to keep this order and these sizes.
    gl::VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<const void*>(0));
    gl::EnableVertexAttribArray(1);
    gl::VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<const void*>(8));
    gl::EnableVertexAttribArray(2);
    gl::VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex),
                            reinterpret_cast<const void*>(16));
    gl::EnableVertexAttribArray(3);
    gl::VertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<const void*>(20));
    gl::BindVertexArray(0);
    // Only a name so far. PrepareUi gives the texture its size on the first frame, when the layer
    // count is still 0.
    gl::GenTextures(1, &d.atlasTex);
    return true;
}

// Needs the context to be current. Deleting name 0 does nothing in GL, so objects that were never
// made need no special care here.
void SceneRenderer::Shutdown() {
    Impl& d = *impl_;
    for (auto& [k, g] : d.meshes) d.Release(g);
    d.meshes.clear();
    for (auto& [k, p] : d.palettes)
        if (p.tex) gl::DeleteTextures(1, &p.tex);
    d.palettes.clear();
    for (auto& [k, s] : d.pictureSets)
        if (s.tex) gl::DeleteTextures(1, &s.tex);
    d.pictureSets.clear();
    {
        GLuint bufs[] = {d.quadVbo, d.quadIbo, d.pictureVbo};
        gl::DeleteBuffers(3, bufs);
        if (d.pictureVao) gl::DeleteVertexArrays(1, &d.pictureVao);
        for (GLuint p : {d.captureProg, d.pictureProg})
            if (p) gl::DeleteProgram(p);
    }
    if (d.dynPalette) gl::DeleteTextures(1, &d.dynPalette);
    if (d.whitePalette) gl::DeleteTextures(1, &d.whitePalette);
    if (d.swatchTex) gl::DeleteTextures(1, &d.swatchTex);
    if (d.atlasTex) gl::DeleteTextures(1, &d.atlasTex);
    GLuint bufs[] = {d.instanceVbo, d.lineVbo, d.uiVbo, d.viewIbo};
    gl::DeleteBuffers(4, bufs);
    GLuint vaos[] = {d.lineVao, d.uiVao};
    gl::DeleteVertexArrays(2, vaos);
    for (GLuint p : d.meshProg)
        if (p) gl::DeleteProgram(p);
    for (GLuint p : {d.lineProg, d.uiProg})
        if (p) gl::DeleteProgram(p);
    // Puts every name, count and cached version back to its start, so that a later Init begins
    // afresh and the UI texture is made and filled again.
    d = Impl{};
}

void SceneRenderer::AdvanceAnimators(float dt) {
    for (const auto& c : ComponentsOfKind(ComponentKind::Animator)) {
        auto* a = static_cast<Animator*>(c.get());
        // An animator that is switched off keeps its phase and goes on from there when it is
        // switched on again.
        if (a->IsDestroyed() || !a->enabled || !a->gameObject()->activeInHierarchy()) continue;
        auto clip = AnimationClips::Find(a->clip);
        // An animator whose clip is not known still runs, at one cycle a second for a speed of 1.
        float rate = clip ? clip->cyclesPerSecond : 1.0f;
        a->phase += dt * a->speed * rate;
        // Keeps the phase in one cycle: 1.05 becomes 0.05, and with a negative speed -0.1 becomes
        // 0.9.
        a->phase -= std::floor(a->phase);
    }
}

// [SECTION] Frame
// Uploads what changed of the glyph atlas and the picture pages, and the frame's UI vertices.
void SceneRenderer::PrepareUi(const UiDrawList& ui, FontAtlas& atlas) {
    Impl& d = *impl_;
    gl::ActiveTexture(GL_TEXTURE0);
    gl::BindTexture(GL_TEXTURE_2D_ARRAY, d.atlasTex);
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int pages = ui.pictures ? ui.pictures->pageCount() : 0;
    const int pageH = pages > 0 ? ui.pictures->pageHeight(0) : 0;
    int glyphTop = atlas.dirtyTop, glyphBottom = atlas.dirtyBottom;
    const uint64_t version = ui.pictures ? ui.pictures->version() : 0;
    // A new set of pages can change the number of layers and their height, and giving the texture
    // new storage loses what it held. The dirty rows are therefore widened to the whole glyph
    // atlas as well.
    if (d.uiLayers == 0 || version != d.pagesVersion) {
        // (Re)made whole: every page and the whole glyph atlas.
        d.pagesVersion = version;
        d.uiLayers = 1 + pages;
        // All layers of an array texture have one size, so the taller of the two kinds sets it.
        // DrawUi scales the uvs of the other kind down to the part it fills.
        d.uiLayerHeight = std::max(FontAtlas::kSize, pageH);
        static_assert(PictureAtlas::kPage >= FontAtlas::kSize);
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl::TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, PictureAtlas::kPage, d.uiLayerHeight, d.uiLayers, 0,
                       GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        for (int i = 0; i < pages; ++i)
            gl::TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1 + i, PictureAtlas::kPage, pageH, 1, GL_RGBA,
                              GL_UNSIGNED_BYTE, ui.pictures->page(i).data());
        glyphTop = 0;
        glyphBottom = FontAtlas::kSize;
    }
    // Changed glyph rows go up at full width, as the atlas keeps track of a top and a bottom but
    // no columns.
    if (glyphBottom > glyphTop && !atlas.pixels().empty()) {
        const size_t texels = static_cast<size_t>(glyphBottom - glyphTop) * FontAtlas::kSize;
        d.glyphRows.resize(texels * 4);
        const uint8_t* src = atlas.pixels().data() + static_cast<size_t>(glyphTop) * FontAtlas::kSize;
        for (size_t i = 0; i < texels; ++i) {
            uint8_t* t = &d.glyphRows[i * 4];
            // The coverage or distance goes into alpha, where the UI shader reads it for glyphs.
            t[0] = t[1] = t[2] = 255;
            t[3] = src[i];
        }
        gl::TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, glyphTop, 0, FontAtlas::kSize, glyphBottom - glyphTop, 1,
                          GL_RGBA, GL_UNSIGNED_BYTE, d.glyphRows.data());
    }
    atlas.ClearDirty();
    // Only what changed since the build the buffer holds: a still menu uploads nothing, the race HUD
    // its clock, speed and dial.
    const size_t bytes = ui.vertices.size() * sizeof(UiVertex);
    if (bytes > 0) {
        gl::BindBuffer(GL_ARRAY_BUFFER, d.uiVbo);
        // The changed range is measured against the build before this one. If the buffer holds any
        // other build, or has to grow and so loses its contents, everything is sent. Growth adds
        // half again: 1000 bytes make a buffer of 1500.
        if (bytes > d.uiBytes || d.uiBuild != ui.previousBuild) {
            if (bytes > d.uiBytes) {
                d.uiBytes = bytes + bytes / 2;
                gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.uiBytes), nullptr, GL_DYNAMIC_DRAW);
            }
            gl::BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), ui.vertices.data());
        } else if (ui.changedEnd > ui.changedFirst) {
            // The buffer already holds the previous build, so sending this stretch brings it up to
            // date.
            gl::BufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(ui.changedFirst * sizeof(UiVertex)),
                              static_cast<GLsizeiptr>((ui.changedEnd - ui.changedFirst) * sizeof(UiVertex)),
                              ui.vertices.data() + ui.changedFirst);
        }
    }
    // Set even when nothing was sent, so that the next list can recognise this build as its
    // previous one.
    d.uiBuild = ui.build;
}

// Draws the UI batches from `next` on while they follow `cam` (nullptr: every one left).
void SceneRenderer::DrawUi(const UiDrawList& ui, size_t& next, const Camera* cam, int width, int height) {
    Impl& d = *impl_;
    // `next` runs through the list once a frame, so the batches have to come in the order in which
    // the cameras draw. A batch whose camera is not the current one stops the run and holds back
    // those after it until its own turn or the last call. Leaving here also spares the state
    // changes below.
    if (next >= ui.batches.size() || (cam && ui.batches[next].camera != cam)) return;
    gl::Viewport(0, 0, width, height);
    gl::UseProgram(d.uiProg);
    // The whole window and not the camera's part of it, because UI positions are in window pixels.
    gl::Uniform2f(gl::GetUniformLocation(d.uiProg, "u_screen"), static_cast<float>(width),
                  static_cast<float>(height));
    gl::Uniform1i(gl::GetUniformLocation(d.uiProg, "u_ui"), 0);
    const float layerW = PictureAtlas::kPage, layerH = static_cast<float>(std::max(d.uiLayerHeight, 1));
    // The uvs refer to the glyph atlas or to a page, while a layer may be larger than either.
    // These factors turn them into shares of a layer.
    gl::Uniform2f(gl::GetUniformLocation(d.uiProg, "u_glyphScale"), FontAtlas::kSize / layerW,
                  FontAtlas::kSize / layerH);
    const float pageH = ui.pictures && ui.pictures->pageCount() > 0 ? ui.pictures->pageHeight(0) : layerH;
    gl::Uniform2f(gl::GetUniformLocation(d.uiProg, "u_pageScale"), 1.0f, pageH / layerH);
    gl::BindVertexArray(d.uiVao);
    gl::Disable(GL_DEPTH_TEST);
    gl::Disable(GL_CULL_FACE);
    gl::DepthMask(GL_FALSE);
    gl::Enable(GL_BLEND);
    // The shader's output is already multiplied by its alpha, so the source counts in full.
    gl::BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl::Enable(GL_SCISSOR_TEST);
    gl::ActiveTexture(GL_TEXTURE0);
    gl::BindTexture(GL_TEXTURE_2D_ARRAY, d.atlasTex);
    for (; next < ui.batches.size() && (!cam || ui.batches[next].camera == cam); ++next) {
        const UiBatch& b = ui.batches[next];
        // An empty batch is passed over but still used up, so it cannot hold back the next one.
        if (b.count == 0) continue;
        gl::Scissor(b.clip[0], b.clip[1], b.clip[2], b.clip[3]);
        gl::DrawArrays(GL_TRIANGLES, b.first, b.count);
        ++stats_.drawCalls;
        ++stats_.uiDrawCalls;
        static const std::string kUi = "UI", kBatch = "batch";
        stats_.Record(kUi, kBatch, 1, b.count / 3, true);
    }
    // Scissoring has to be off before the next camera, whose clears and draws it would otherwise
    // cut.
    gl::Disable(GL_SCISSOR_TEST);
    gl::BindVertexArray(0);
    gl::Disable(GL_BLEND);
}

void SceneRenderer::Render(int width, int height, const UiDrawList& ui, FontAtlas& atlas) {
    Impl& d = *impl_;
    ++d.frame;
    stats_ = FrameStats{};
    gl::Viewport(0, 0, width, height);
    gl::Disable(GL_SCISSOR_TEST);
    // Done before any camera, since DrawUi follows each view and needs the vertices and the
    // texture in place.
    PrepareUi(ui, atlas);
    size_t nextUi = 0;

    // The engine's lists of cameras, renderers, groups and lights; this frame's active ones are
    // gathered into lists that keep their storage from frame to frame.
    auto live = [](const std::shared_ptr<Component>& c) {
        return !c->IsDestroyed() && c->enabled && c->gameObject()->activeInHierarchy();
    };
    std::vector<Camera*>& cams = d.cams;
    cams.clear();
    for (const auto& c : ComponentsOfKind(ComponentKind::Camera))
        if (live(c)) cams.push_back(static_cast<Camera*>(c.get()));
    // Lower depths draw first, so a camera with a higher depth draws over them.
    InsertionSort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    // With no camera nothing else would clear the window, and the UI drawn at the end would land
    // on an old frame.
    if (cams.empty()) {
        gl::ClearColor(0, 0, 0, 1);
        gl::DepthMask(GL_TRUE);
        gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    std::vector<MeshRenderer*>& meshRenderers = d.meshRenderers;
    std::vector<SkinnedMeshRenderer*>& skinned = d.skinned;
    std::vector<LODGroup*>& groups = d.groups;
    meshRenderers.clear();
    skinned.clear();
    groups.clear();
    for (const auto& c : ComponentsOfKind(ComponentKind::MeshRenderer))
        if (live(c)) meshRenderers.push_back(static_cast<MeshRenderer*>(c.get()));
    for (const auto& c : ComponentsOfKind(ComponentKind::SkinnedMeshRenderer))
        if (live(c)) skinned.push_back(static_cast<SkinnedMeshRenderer*>(c.get()));
    for (const auto& c : ComponentsOfKind(ComponentKind::LODGroup))
        if (live(c)) groups.push_back(static_cast<LODGroup*>(c.get()));
    // One light serves the whole scene: the first active one in the engine's list.
    Light* light = nullptr;
    for (const auto& c : ComponentsOfKind(ComponentKind::Light))
        if (live(c)) {
            light = static_cast<Light*>(c.get());
            break;
        }
    // Sorted, for lookups by address.
    d.liveRenderers.clear();
    for (auto* r : meshRenderers) d.liveRenderers.push_back(r);
    for (auto* r : skinned) d.liveRenderers.push_back(r);
    std::sort(d.liveRenderers.begin(), d.liveRenderers.end());
    // The groups hold plain pointers to their renderers. Looking the address up first means that a
    // renderer outside this frame's lists is skipped without being read.
    auto isLive = [&](const Renderer* r) {
        return std::binary_search(d.liveRenderers.begin(), d.liveRenderers.end(), r);
    };

    for (size_t ci = 0; ci < cams.size(); ++ci) {
        Camera* cam = cams[ci];
        Transform* ct = cam->transform();
        Vec3 camPos = ct->position();
        // The inverse of the camera's place in the world: move by minus its position, then turn by
        // the conjugate rotation. The camera's own scale plays no part.
        Mat4 view = glm::mat4_cast(glm::conjugate(ct->rotation())) * glm::translate(Mat4(1.0f), -camPos);
        // The camera's part of the window, in whole pixels.
        const ViewportRect& vr = cam->rect;
        // Both edges are rounded, and the size is their difference, so views side by side meet
        // exactly. On 1281 pixels the left half ends at 641 and the right half takes the remaining
        // 640.
        int vx = static_cast<int>(std::lround(std::clamp(vr.x, 0.0f, 1.0f) * width));
        int vy = static_cast<int>(std::lround(std::clamp(vr.y, 0.0f, 1.0f) * height));
        int vw = static_cast<int>(std::lround(std::clamp(vr.x + vr.width, 0.0f, 1.0f) * width)) - vx;
        int vh = static_cast<int>(std::lround(std::clamp(vr.y + vr.height, 0.0f, 1.0f) * height)) - vy;
        // A camera with no pixels draws no scene, but the canvases that follow it are still drawn,
        // and the batches after them are not held up.
        if (vw <= 0 || vh <= 0) {
            DrawUi(ui, nextUi, cam, width, height);
            continue;
        }
        float aspect = static_cast<float>(vw) / vh;
        // Left-handed, with depth from -1 to 1 as GL expects and as Frustum assumes. The floor on
        // the near distance keeps the projection from degenerating at 0.
        Mat4 proj = glm::perspectiveLH_NO(cam->fieldOfView * Mathf::Deg2Rad, aspect,
                                          std::max(cam->nearClipPlane, 1e-4f), cam->farClipPlane);
        Mat4 vp = proj * view;
        Frustum fr;
        fr.From(vp);

        gl::Viewport(vx, vy, vw, vh);
        gl::DepthMask(GL_TRUE);
        Color bg = cam->backgroundColor;
        gl::ClearColor(bg.r, bg.g, bg.b, 1.0f);
        GLbitfield clear = 0;
        if (cam->clearFlags == CameraClearFlags::Skybox || cam->clearFlags == CameraClearFlags::SolidColor)
            clear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
        else if (cam->clearFlags == CameraClearFlags::Depth)
            clear = GL_DEPTH_BUFFER_BIT;
        // The first view also wipes what lies outside its viewport, so no old frame shows there.
        if (ci == 0 && (vx > 0 || vy > 0 || vw < width || vh < height)) {
            // This clear runs whatever the camera's own flags are, and the viewport is set back
            // straight after it.
            gl::Viewport(0, 0, width, height);
            gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            gl::Viewport(vx, vy, vw, vh);
        }
        if (clear) {
            // A clear ignores the viewport, so only the scissor keeps it inside this camera's part
            // of the window.
            gl::Enable(GL_SCISSOR_TEST);
            gl::Scissor(vx, vy, vw, vh);
            gl::Clear(clear);
            gl::Disable(GL_SCISSOR_TEST);
        }
        const bool drawSky = cam->clearFlags == CameraClearFlags::Skybox;

        // Levels of detail: each group shows one level, chosen by its height on screen.
        d.lodMember.clear();
        d.lodChoice.clear();
        for (LODGroup* g : groups) {
            // The box covers the live renderers of every level and not just the level shown, so
            // the measured size does not jump when the level changes, which could make it flip
            // back and forth.
            Vec3 bmin(1e30f), bmax(-1e30f);
            for (int li = 0; li < g->lodCount(); ++li)
                for (Renderer* r : g->lods[li].renderers) {
                    if (!isLive(r)) continue;
                    // Listed before its mesh is looked at, so the group rules a renderer without a
                    // mesh as well.
                    d.lodMember.push_back({r, g});
                    // A skinned mesh's bounds at rest, in its animator's space as it is drawn.
                    const std::shared_ptr<Mesh>* mesh = nullptr;
                    const Transform* space = r->transform();
                    if (typeid(*r) == typeid(MeshRenderer)) {
                        MeshFilter* mf = ComponentOf<MeshFilter>(r->gameObject());
                        if (mf) mesh = &mf->sharedMesh;
                    } else if (typeid(*r) == typeid(SkinnedMeshRenderer)) {
                        auto* sk = static_cast<SkinnedMeshRenderer*>(r);
                        mesh = &sk->sharedMesh;
                        if (Animator* an = FindAnimator(sk)) space = an->transform();
                    }
                    if (!mesh || !*mesh) continue;
                    Impl::GpuMesh* gm = d.Upload(*mesh);
                    if (!gm) continue;
                    Vec3 a, b;
                    TransformBox(space->localToWorldMatrix(), gm->bmin, gm->bmax, a, b);
                    bmin = glm::min(bmin, a);
                    bmax = glm::max(bmax, b);
                }
            // A group with nothing to measure counts as a point at its own place. Its size is then
            // 0, so away from the camera it passes no threshold above 0.
            if (bmin.x > bmax.x) {
                Vec3 p = g->transform()->position();
                bmin = bmax = p;
            }
            Vec3 size = bmax - bmin;
            // The longest side of the box, so a long low object keeps its detail longer than its
            // height alone would give it.
            float s = std::max(size.x, std::max(size.y, size.z));
            float dist = glm::length((bmin + bmax) * 0.5f - camPos);
            d.lodChoice.push_back({g, ChooseLod(*g, s, dist, cam->fieldOfView)});
        }
        // Sorted by address for lookups; of several groups listing a renderer the last one listed
        // rules it, as it always has (the sort keeps their order).
        StableSort(d.lodMember, d.lodMemberScratch, [](const auto& a, const auto& b) { return a.first < b.first; });
        // The order only has to make lodHidden's binary search work; the drawing order is settled
        // later.
        std::sort(d.lodChoice.begin(), d.lodChoice.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        auto lodHidden = [&](const Renderer* r) {
            auto it = std::upper_bound(d.lodMember.begin(), d.lodMember.end(), r,
                                       [](const Renderer* v, const auto& e) { return v < e.first; });
            // upper_bound points just past the renderer's entries, so the one before it is the
            // last group that listed it. A renderer in no group is not hidden.
            if (it == d.lodMember.begin() || (it - 1)->first != r) return false;
            const LODGroup* g = (it - 1)->second;
            auto ch = std::lower_bound(d.lodChoice.begin(), d.lodChoice.end(), g,
                                       [](const auto& e, const LODGroup* v) { return e.first < v; });
            // A renderer listed in several levels shows when any of them is the chosen one.
            int chosen = ch != d.lodChoice.end() && ch->first == g ? ch->second : 0;
            if (chosen < 0) return true;
            for (Renderer* x : g->lods[chosen].renderers)
                if (x == r) return false;
            return true;
        };

        d.items.clear();
        // A rider turning from its picture into its mesh adds an item: room for one a renderer, so
        // that such a frame late in a race does not allocate.
        d.items.reserve(meshRenderers.size() + skinned.size());
        d.instances.reserve(meshRenderers.size() + skinned.size());
        // Tells this view from all others of this and earlier frames, for up to 16 cameras: camera
        // 2 of frame 10 is 162. Frames count from 1, so the id differs from the 0 that a program's
        // entry starts with.
        const int64_t viewId = d.frame * 16 + static_cast<int64_t>(ci);
        // Beyond the fog's end everything has the fog's colour: nothing further is drawn. A mesh in
        // stretches draws those in view and within reach, nearest first, from this view's index list.
        const float reach = RenderSettings::fog ? std::min(cam->farClipPlane, RenderSettings::fogEndDistance)
                                                : cam->farClipPlane;
        // Emptied for each view. The meshes in stretches add to it one after another, and each
        // item remembers its own range.
        d.viewIndices.clear();
        auto chunksInView = [&](Impl::GpuMesh& gm, const Mat4& model, int& first, int& count) {
            d.viewChunks.clear();
            // What the mesh itself hides from where the camera stands.
            const uint32_t* seen = nullptr;
            if (!gm.viewCells.empty()) {
                // The cells are described in the mesh's own space, so the camera is brought there
                // first. With no cell around it, every stretch stays a candidate.
                const int cell = FindViewCell(gm.viewCells, Vec3(glm::inverse(model) * Vec4(camPos, 1.0f)), gm.lastViewCell);
                if (cell >= 0) seen = gm.visibleChunks.data() + gm.viewCells[cell].firstWord;
            }
            for (size_t c = 0; c < gm.chunks.size(); ++c) {
                const auto& ch = gm.chunks[c];
                if (ch.count == 0) continue;
                // Stretch 37 is bit 5 of word 1 in the cell's part of the table.
                if (seen && !(seen[c / 32] >> (c % 32) & 1u)) continue;
                Vec3 a, b;
                TransformBox(model, ch.bmin, ch.bmax, a, b);
                // Distance to the nearest point of the box, which is 0 when the camera is inside
                // it.
                const float dist = glm::length(glm::clamp(camPos, a, b) - camPos);
                // The range takes in fromM but not toM, so of two stretches whose ranges meet at
                // one distance just one is drawn there.
                if (dist > reach || dist < ch.fromM || dist >= ch.toM || !fr.Visible(a, b)) continue;
                // The whole box has passed by now. The quarters can still reject it where their
                // tighter boxes all lie outside the view; a stretch without quarters is taken as
                // it is.
                bool shows = ch.parts == 0;
                for (int k = 0; k < ch.parts && !shows; ++k) {
                    TransformBox(model, ch.part[k][0], ch.part[k][1], a, b);
                    shows = fr.Visible(a, b);
                }
                if (!shows) continue;
                d.viewChunks.push_back({dist, static_cast<int>(c)});
            }
            std::sort(d.viewChunks.begin(), d.viewChunks.end());
            first = static_cast<int>(d.viewIndices.size());
            for (const auto& [dist, c] : d.viewChunks) {
                const auto& ch = gm.chunks[c];
                // chunkIndices begins with submesh 0, so that submesh's offset in the uploaded
                // buffer is taken off.
                const uint32_t* from = gm.chunkIndices.data() + (ch.first - gm.submeshes[0].first);
                d.viewIndices.insert(d.viewIndices.end(), from, from + ch.count);
            }
            count = static_cast<int>(d.viewIndices.size()) - first;
        };
        auto addItems = [&](const Renderer* r, Impl::GpuMesh* gm, const Mat4& model, Vec4 anim,
                            GLuint palette, Vec3 wmin, Vec3 wmax, float hiddenBones = 0.0f) {
            // A wholly transparent renderer makes no item. Below 1, opacity turns into the share
            // of pixels to leave out: 0.75 gives 0.25.
            if (r->opacity <= 0.0f) return;
            anim.w = r->opacity < 1.0f ? 1.0f - r->opacity : 0.0f;
            const Vec4 extra(d.SwatchRowOf(r->swatches), hiddenBones, 0.0f, 0.0f);
            float dist = glm::length((wmin + wmax) * 0.5f - camPos);
            // The first instance of a mesh in this view replaces whatever distance an earlier view
            // left, and the later ones only lower it. The sort below uses it to put near meshes
            // first.
            if (gm->nearestView != viewId || dist < gm->nearest) {
                gm->nearest = dist;
                gm->nearestView = viewId;
            }
            for (int s = 0; s < static_cast<int>(gm->submeshes.size()); ++s) {
                if (gm->submeshes[s].second == 0) continue;
                const auto& mats = r->sharedMaterials;
                // With fewer materials than submeshes the last one serves the rest. A submesh
                // whose material is empty is not drawn.
                const Material* m = mats.empty() ? nullptr : mats[std::min<size_t>(s, mats.size() - 1)].get();
                if (!m) continue;
                if (s == 0 && !gm->chunks.empty()) {
                    int first = 0, count = 0;
                    // Each instance of such a mesh gets a range of its own in the index list, so
                    // two of them do not fall into one batch.
                    chunksInView(*gm, model, first, count);
                    if (count > 0)
                        d.items.push_back(
                            {m->renderQueue, m, gm, s, palette, dist, {model, anim, extra}, first, count, true});
                    continue;
                }
                d.items.push_back({m->renderQueue, m, gm, s, palette, dist, {model, anim, extra}, 0, 0});
            }
        };

        // A renderer drawn as its picture: the view and phase nearest to the model's.
        d.pictureItems.clear();
        d.pictureItems.reserve(skinned.size());  // so that no later frame with more of them allocates
        d.pictureInstances.reserve(skinned.size());
        auto addPicture = [&](const Impl::Posed& p) {
            // The pictures match the mesh best where they first show: where the renderer's level
            // of detail begins under this camera.
            float from = 0.0f;
            auto member = std::upper_bound(d.lodMember.begin(), d.lodMember.end(), p.r,
                                           [](const Renderer* v, const auto& e) { return v < e.first; });
            if (member != d.lodMember.begin() && (member - 1)->first == p.r) {
                const LODGroup& g = *(member - 1)->second;
                // Level 0 begins at the camera itself, so the search starts at 1 and leaves `from`
                // at 0 for a renderer listed only there; Pictures then uses its smallest distance.
                for (int li = 1; li < g.lodCount(); ++li)
                    if (std::find(g.lods[li].renderers.begin(), g.lods[li].renderers.end(), p.r) !=
                        g.lods[li].renderers.end()) {
                        const Vec3 size = p.gm->bmax - p.gm->bmin;
                        const float s = std::max(size.x, std::max(size.y, size.z)) * glm::length(Vec3(p.model[0]));
                        const float h = g.lods[li - 1].screenRelativeTransitionHeight;
                        const float halfTan = std::tan(cam->fieldOfView * 0.5f * Mathf::Deg2Rad);
                        // ChooseLod solved for the distance: size 2 with a threshold of 0.1 under
                        // 60 degrees gives 2 / (0.2 * 0.577) = 17.3. The threshold is that of the
                        // level before, as this one starts where that one ends.
                        if (h > 0.0f && halfTan > 0.0f) from = s / (2.0f * h * halfTan);
                        break;
                    }
            }
            Impl::PictureSet* set = d.Pictures(*p.r, *p.pal, from);
            const Material* m = p.r->sharedMaterials.empty() ? nullptr : p.r->sharedMaterials[0].get();
            // False tells the caller to draw the mesh instead, so a failed capture still leaves
            // the model on screen.
            if (!set || !m) return false;
            const Vec3 ax(p.model[0]), ay(p.model[1]), az(p.model[2]);
            // The x axis stands for all three: the quad has one half size, so the model's scale is
            // taken as the same in every direction.
            const float scale = glm::length(ax);
            const Vec3 center = Vec3(p.model * Vec4(set->center, 1.0f));
            const Vec3 toModel = center - camPos;
            const float dist = glm::length(toModel);
            if (dist < 1e-4f || scale < 1e-6f) return false;
            // The direction to the model along its own axes, which is the form the captured yaws
            // and pitches have.
            const Vec3 local(glm::dot(toModel, glm::normalize(ax)), glm::dot(toModel, glm::normalize(ay)),
                             glm::dot(toModel, glm::normalize(az)));
            constexpr int pitches = Impl::kPicturePitches;
            const float yaw = std::atan2(local.x, local.z) * Mathf::Rad2Deg;
            int cell = 0;
            float off = 360.0f;
            for (int k = 0; k < Impl::kPictureYaws; ++k) {
                // The difference is taken the short way round. For a yaw of 175 the entry at -150
                // differs by 325, which counts as 35, and 180 wins with 5.
                float a = std::abs(yaw - Impl::kPictureYawDeg[k]);
                a = std::min(a, 360.0f - a);
                if (a < off) {
                    off = a;
                    cell = k;
                }
            }
            // Positive when the camera is above the model, matching the pitch list.
            const float pitch = std::asin(std::clamp(-local.y / dist, -1.0f, 1.0f)) * Mathf::Rad2Deg;
            int level = 0;
            for (int j = 1; j < pitches; ++j)
                if (std::abs(Impl::kPicturePitchDeg[j] - pitch) < std::abs(Impl::kPicturePitchDeg[level] - pitch)) level = j;
            // With 32 rows, row 30 gives 5.625, which rounds to 6 and wraps to phase 0. The wrap
            // is right because the cycle closes on itself.
            const int phase = static_cast<int>(std::lround(p.anim.x * Impl::kPicturePhases / p.pal->rows)) %
                              Impl::kPicturePhases;
            const float row = d.SwatchRowOf(p.r->swatches);
            // The layer is phase * 3 + pitch, as in the capture loop, and the rectangle comes from
            // the same index, so what the quad covers belongs to the picture it shows.
            d.pictureItems.push_back({set, m, dist,
                                      {Vec4(center, set->half * scale), Vec4(ax, float(cell)),
                                       Vec4(ay, float(phase * pitches + level)), Vec4(az, row),
                                       set->rects[static_cast<size_t>(phase * pitches + level) * Impl::kPictureYaws + cell]}});
            return true;
        };

        for (MeshRenderer* r : meshRenderers) {
            if (!r->enabledRender || !cam->Sees(r->gameObject())) continue;
            MeshFilter* mf = ComponentOf<MeshFilter>(r->gameObject());
            if (!mf || !mf->sharedMesh) continue;
            if (lodHidden(r)) {
                ++stats_.culled;
                continue;
            }
            Impl::GpuMesh* gm = d.Upload(mf->sharedMesh);
            if (!gm) continue;
            Mat4 model = r->transform()->localToWorldMatrix();
            Vec3 a, b;
            TransformBox(model, gm->bmin, gm->bmax, a, b);
            bool sky = !r->sharedMaterials.empty() && r->sharedMaterials[0] &&
                       r->sharedMaterials[0]->shader == "Sky";
            if (sky && !drawSky) continue;
            // The sky is exempt because the shader moves it to the camera, so its own bounds say
            // nothing of where it appears. Everything else has to be in the frustum and within
            // reach.
            if (!sky && (!fr.Visible(a, b) || glm::length(glm::clamp(camPos, a, b) - camPos) > reach)) {
                ++stats_.culled;
                continue;
            }
            addItems(r, gm, model, Vec4(0.0f), 0, a, b);
        }

        // Skinned meshes: those with a known clip draw from their baked pose table at their
        // animator's phase; others get this frame's bone matrices in a shared table.
        d.dynData.clear();
        int dynRow = 0;
        // Rows of the shared table all have one width, that of the renderer with the most bones,
        // including renderers that turn out to be hidden.
        int dynBones = 1;
        for (SkinnedMeshRenderer* r : skinned)
            if (r->enabledRender) dynBones = std::max(dynBones, static_cast<int>(r->bones.size()));
        using Pending = Impl::Pending;
        std::vector<Pending>& dynamicOnes = d.dynamicOnes;
        dynamicOnes.clear();
        d.posed.clear();
        for (SkinnedMeshRenderer* r : skinned) {
            if (!r->enabledRender || !r->sharedMesh || lodHidden(r) || !cam->Sees(r->gameObject())) continue;
            Impl::GpuMesh* gm = d.Upload(r->sharedMesh);
            if (!gm) continue;
            Animator* anim = FindAnimator(r);
            std::shared_ptr<const AnimationClip> clip = anim ? AnimationClips::Find(anim->clip) : nullptr;
            bool rigged = !r->bones.empty() && !r->sharedMesh->boneWeights.empty();
            if (rigged && clip && clip->samples > 0) {
                // The table's matrices end in the animator's space, so the model matrix is the
                // animator's and not the renderer's own.
                Mat4 model = anim->transform()->localToWorldMatrix();
                Vec3 a, b;
                // Rest bounds widened first, so that a pose table is made only once its model may be
                // in view (not in some later steady frame), then the bounds over its poses.
                TransformBox(model, gm->bmin - Vec3(0.3f), gm->bmax + Vec3(0.3f), a, b);
                if (!fr.Visible(a, b)) {
                    ++stats_.culled;
                    continue;
                }
                Impl::Palette* pal = d.Baked(*r, *anim, clip);
                // These bounds take in every pose of the clip, so the answer does not change with
                // the phase.
                TransformBox(model, pal->posedMin, pal->posedMax, a, b);
                if (!fr.Visible(a, b)) {
                    ++stats_.culled;
                    continue;
                }
                // The phase can be set from elsewhere, so it is brought back into one cycle. At
                // 0.99 of 32 rows, 31.68 rounds to 32 and wraps to row 0.
                const float phase = anim->phase - std::floor(anim->phase);
                const int row = static_cast<int>(std::lround(phase * pal->rows)) % pal->rows;
                d.posed.push_back({r, gm, pal, model, Vec4(row, row, 0, 0), a, b, Impl::HiddenBones(*r)});
            } else if (rigged) {
                Vec3 a, b;
                // No table gives the bounds of this pose, so the rest bounds are widened by half a
                // unit on each side.
                TransformBox(r->transform()->localToWorldMatrix(), gm->bmin - Vec3(0.5f),
                             gm->bmax + Vec3(0.5f), a, b);
                if (!fr.Visible(a, b)) {
                    ++stats_.culled;
                    continue;
                }
                // The list grows first and the row's address is taken after, since growing can
                // move the storage. The new row is zero filled, and a renderer with fewer bones
                // leaves the rest of it so.
                d.dynData.resize(d.dynData.size() + static_cast<size_t>(dynBones) * 12, 0.0f);
                float* row = &d.dynData[static_cast<size_t>(dynRow) * dynBones * 12];
                for (size_t b = 0; b < r->bones.size(); ++b) {
                    Mat4 bw = r->bones[b] ? r->bones[b]->localToWorldMatrix() : Mat4(1.0f);
                    Mat4 bind =
                        b < r->sharedMesh->bindposes.size() ? r->sharedMesh->bindposes[b] : Mat4(1.0f);
                    // These matrices go all the way to world space, unlike those of the baked
                    // tables.
                    Impl::PutMatrix(row + b * 12, bw * bind);
                }
                dynamicOnes.push_back({r, gm, a, b, dynRow++, Impl::HiddenBones(*r)});
            } else {
                // A mesh without bones or weights is drawn as a static one at its own transform.
                Mat4 model = r->transform()->localToWorldMatrix();
                Vec3 a, b;
                TransformBox(model, gm->bmin, gm->bmax, a, b);
                if (fr.Visible(a, b)) addItems(r, gm, model, Vec4(0.0f), 0, a, b);
            }
        }
        // A posed model wholly behind the solid cores of nearer ones (a rider's back hides the riders
        // ahead in a bunch) is left out: its triangles would cost their set-up for no pixel.
        if (!d.posed.empty()) {
            d.occlusion.Reset(vp, vw, vh, std::max(cam->nearClipPlane, 1e-4f));
            // Thinned models and models with parts switched off may not hide others, since what is
            // behind them shows through. All the solids go in before the first test, so the order
            // of the list does not affect who is hidden.
            for (const Impl::Posed& p : d.posed)
                if (RenderSettings::occlusionCulling && p.r->opacity >= 1.0f && p.hiddenBones == 0.0f)
                    for (const auto& solid : p.r->sharedMesh->occluders) d.occlusion.AddSolid(p.model, solid);
            auto hidden = [&](const Impl::Posed& p) {
                const Impl::Palette& pal = *p.pal;
                // One box over all poses when there are no bounds by bone, or when some bones are
                // off.
                if (pal.parts.empty() || p.hiddenBones != 0.0f) return d.occlusion.Hides(p.model, pal.posedMin, pal.posedMax);
                // anim.x is the table row, so these are the bounds of the very pose being drawn.
                // They are tighter than the box over all poses and hide more.
                const Vec3* part = &pal.parts[static_cast<size_t>(p.anim.x) * pal.bones * 2];
                for (int b = 0; b < pal.bones; ++b, part += 2)
                    if (part[0].x <= part[1].x && !d.occlusion.Hides(p.model, part[0], part[1])) return false;
                return true;
            };
            for (const Impl::Posed& p : d.posed) {
                if (hidden(p)) {
                    ++stats_.culled;
                    continue;
                }
                // A picture shows the complete model with full opacity, so a thinned model or one
                // with parts off keeps its mesh. If the picture cannot be made, the line below
                // draws the mesh too.
                if (p.r->impostor && p.r->opacity >= 1.0f && p.hiddenBones == 0.0f && addPicture(p)) continue;
                addItems(p.r, p.gm, p.model, p.anim, p.pal->tex, p.a, p.b, p.hiddenBones);
            }
        }
        if (dynRow > 0) {
            // The table is rewritten every frame; it is only made anew when its size changes.
            if (d.dynPalette && d.dynRows == dynRow && d.dynBones == dynBones) {
                gl::BindTexture(GL_TEXTURE_2D, d.dynPalette);
                gl::TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, dynBones * 3, dynRow, GL_RGBA, GL_FLOAT,
                                  d.dynData.data());
            } else {
                if (d.dynPalette) gl::DeleteTextures(1, &d.dynPalette);
                d.dynPalette = Impl::MakeFloatTexture(dynBones * 3, dynRow, d.dynData.data());
                d.dynRows = dynRow;
                d.dynBones = dynBones;
            }
            // The matrix is the identity because the bones already lead to world space. This has
            // to follow the upload, since the table's texture may have just been replaced.
            for (auto& p : dynamicOnes)
                addItems(p.r, p.gm, Mat4(1.0f), Vec4(p.row, p.row, 0, 0), d.dynPalette, p.a, p.b, p.hiddenBones);
        }

        // Opaque first in queue order, grouped so equal mesh and material draw as one; transparent
        // (queue 3000 and above) back to front.
        std::sort(d.items.begin(), d.items.end(), [](const Impl::Item& x, const Impl::Item& y) {
            // The order has to bring together all items that can share a draw, because the
            // batching loop below joins neighbours only. Each property it compares is therefore a
            // key here too.
            if (x.queue != y.queue) return x.queue < y.queue;
            // Blending needs the farthest first whatever the material, so transparent items share
            // a draw only where they happen to be neighbours.
            if (x.queue >= 3000) return x.distance > y.distance;
            if (x.material != y.material) return x.material < y.material;
            // A material's meshes near to far (a model's levels of detail: the nearest riders first).
            if (x.mesh != y.mesh && x.mesh->nearest != y.mesh->nearest) return x.mesh->nearest < y.mesh->nearest;
            // Two meshes at the same distance are still kept apart by address, or their instances
            // could mix and break the batches up.
            if (x.mesh != y.mesh) return x.mesh < y.mesh;
            if (x.submesh != y.submesh) return x.submesh < y.submesh;
            if (x.view != y.view) return x.view < y.view;
            if (x.first != y.first || x.count != y.count) return x.first != y.first ? x.first < y.first : x.count < y.count;
            if (x.palette != y.palette) return x.palette < y.palette;
            // Thinned instances apart from the others: their program can discard, and a software
            // renderer then runs every pixel of the batch through the shader before its depth is written.
            if ((x.inst.anim.w > 0.0f) != (y.inst.anim.w > 0.0f)) return y.inst.anim.w > 0.0f;
            // Near to far within a batch, so what lies behind fails the depth test before shading.
            return x.distance < y.distance;
        });
        // Instances are laid out in item order, so the batch from i to j reads instances i to j -
        // 1 and the item's number serves as its place in the buffer.
        d.instances.resize(d.items.size());
        for (size_t i = 0; i < d.items.size(); ++i) d.instances[i] = d.items[i].inst;
        gl::BindBuffer(GL_ARRAY_BUFFER, d.instanceVbo);
        size_t bytes = std::max<size_t>(d.instances.size(), 1) * sizeof(Instance);
        // Asking for new storage lets the driver hand out fresh memory instead of waiting for
        // draws that still read the old contents.
        gl::BufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
        if (!d.instances.empty())
            gl::BufferSubData(GL_ARRAY_BUFFER, 0, d.instances.size() * sizeof(Instance), d.instances.data());
        if (!d.viewIndices.empty()) {
            // Filled through the copy target: an element buffer binding belongs to the bound vertex array,
            // and this one is bound to a mesh's only while it draws.
            const size_t viewBytes = d.viewIndices.size() * sizeof(uint32_t);
            if (!d.viewIbo) gl::GenBuffers(1, &d.viewIbo);
            gl::BindBuffer(GL_COPY_WRITE_BUFFER, d.viewIbo);
            if (viewBytes > d.viewIboBytes) {
                // Growing by half again keeps a slowly rising number of stretches from giving the
                // buffer new storage every frame.
                d.viewIboBytes = viewBytes + viewBytes / 2;
                gl::BufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(d.viewIboBytes), nullptr,
                               GL_STREAM_DRAW);
            }
            gl::BufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(viewBytes),
                              d.viewIndices.data());
        }

        gl::ActiveTexture(GL_TEXTURE1);
        gl::BindTexture(GL_TEXTURE_2D, d.swatchTex);
        Vec3 toLight = Vector3::Normalize(Vec3(0.3f, 0.85f, -0.45f));
        Vec3 lc(1.0f);
        if (light) {
            // A light shines along its forward axis, and the shader wants the direction back
            // towards it. The direction set above serves scenes without a light.
            toLight = -light->transform()->forward();
            lc = Vec3(light->color.r, light->color.g, light->color.b) * light->intensity;
        }
        const Color amb = RenderSettings::ambientLight, fc = RenderSettings::fogColor;
        // A program gets this view's camera and light when it is first used in the view.
        auto useProgram = [&](int k) {
            gl::UseProgram(d.meshProg[k]);
            // Uniforms stay with their program, so a batch that returns to one in the same view
            // sends nothing again.
            if (d.programView[k] == viewId) return;
            d.programView[k] = viewId;
            const Impl::Uniforms& u = d.u[k];
            gl::UniformMatrix4fv(u.viewProj, 1, GL_FALSE, glm::value_ptr(vp));
            gl::Uniform3f(u.camPos, camPos.x, camPos.y, camPos.z);
            gl::Uniform1i(u.palette, 0);
            gl::Uniform1i(u.swatches, 1);
            gl::Uniform3f(u.toLight, toLight.x, toLight.y, toLight.z);
            gl::Uniform3f(u.lightColor, lc.x, lc.y, lc.z);
            gl::Uniform3f(u.ambient, amb.r, amb.g, amb.b);
            gl::Uniform3f(u.fogColor, fc.r, fc.g, fc.b);
            gl::Uniform2f(u.fogRange, RenderSettings::fogStartDistance, RenderSettings::fogEndDistance);
        };
        int program = -1;
        gl::ActiveTexture(GL_TEXTURE0);
        gl::Enable(GL_DEPTH_TEST);
        gl::DepthFunc(GL_LEQUAL);
        // Meshes are wound clockwise on their front, so this has to be stated: GL's default is the
        // opposite.
        gl::FrontFace(GL_CW);
        gl::CullFace(GL_BACK);

        // The pictures, near to far, after the meshes of their queue and before what follows: what the
        // nearer riders cover of them, and what they cover of the scenery, fails the depth test first.
        int pictureQueue = 1 << 30;
        // The lowest queue among the pictures. All of them are drawn together, just before the
        // first mesh batch of a higher queue.
        for (const auto& p : d.pictureItems) pictureQueue = std::min(pictureQueue, p.material->renderQueue);
        auto drawPictures = [&] {
            // The picture program takes the place of the mesh program, so the next mesh batch must
            // bind its own again even if the number is the same.
            program = -1;
            // Pictures of the same set and material end up side by side and share a draw, near to
            // far within it.
            std::sort(d.pictureItems.begin(), d.pictureItems.end(), [](const auto& x, const auto& y) {
                if (x.set != y.set) return x.set < y.set;
                if (x.material != y.material) return x.material < y.material;
                return x.distance < y.distance;
            });
            d.pictureInstances.resize(d.pictureItems.size());
            for (size_t i = 0; i < d.pictureItems.size(); ++i) d.pictureInstances[i] = d.pictureItems[i].inst;
            gl::BindBuffer(GL_ARRAY_BUFFER, d.pictureVbo);
            const size_t bytes = d.pictureInstances.size() * sizeof(Impl::PictureInstance);
            gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), d.pictureInstances.data(), GL_STREAM_DRAW);
            gl::UseProgram(d.pictureProg);
            const Impl::PictureUniforms& u = d.pu;
            gl::UniformMatrix4fv(u.viewProj, 1, GL_FALSE, glm::value_ptr(vp));
            gl::Uniform3f(u.camPos, camPos.x, camPos.y, camPos.z);
            gl::Uniform3f(u.toLight, toLight.x, toLight.y, toLight.z);
            gl::Uniform3f(u.lightColor, lc.x, lc.y, lc.z);
            gl::Uniform3f(u.ambient, amb.r, amb.g, amb.b);
            gl::Uniform3f(u.fogColor, fc.r, fc.g, fc.b);
            gl::Uniform2f(u.fogRange, RenderSettings::fogStartDistance, RenderSettings::fogEndDistance);
            gl::Uniform1i(u.fog, RenderSettings::fog ? 1 : 0);
            gl::Uniform2f(u.columns, static_cast<float>(Impl::kPictureColumns),
                          static_cast<float>((Impl::kPictureYaws + Impl::kPictureColumns - 1) / Impl::kPictureColumns));
            gl::Uniform1i(u.pictures, 2);
            gl::Uniform1i(u.swatches, 1);
            gl::Disable(GL_BLEND);
            // The quad is built to face the camera, so there is no back face to leave out.
            gl::Disable(GL_CULL_FACE);
            gl::DepthMask(GL_TRUE);
            gl::BindVertexArray(d.pictureVao);
            gl::ActiveTexture(GL_TEXTURE2);
            for (size_t i = 0; i < d.pictureItems.size();) {
                const Impl::PictureItem& it = d.pictureItems[i];
                size_t j = i + 1;
                while (j < d.pictureItems.size() && d.pictureItems[j].set == it.set &&
                       d.pictureItems[j].material == it.material)
                    ++j;
                const Material& m = *it.material;
                gl::BindTexture(GL_TEXTURE_2D_ARRAY, it.set->tex);
                gl::Uniform3fv(u.fixed, Impl::kPictureFixed, it.set->fixed);
                gl::Uniform4f(u.color, m.color.r, m.color.g, m.color.b, m.color.a);
                gl::Uniform1i(u.vertexColors, m.useVertexColors ? 1 : 0);
                const size_t base = i * sizeof(Impl::PictureInstance);
                // The offset of the batch's first picture goes into the pointers, as in
                // SetInstanceAttribs. They refer to the picture buffer, which is still the bound
                // array buffer from the upload above.
                for (int k = 0; k < 5; ++k)
                    gl::VertexAttribPointer(1 + k, 4, GL_FLOAT, GL_FALSE, sizeof(Impl::PictureInstance),
                                            reinterpret_cast<const void*>(base + sizeof(Vec4) * k));
                const GLsizei n = static_cast<GLsizei>(j - i);
                gl::DrawElementsInstanced(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, n);
                ++stats_.drawCalls;
                stats_.instances += n;
                stats_.triangles += 2 * n;
                stats_.Record(m.name, it.set->label, n, 2 * n, false);
                i = j;
            }
            gl::ActiveTexture(GL_TEXTURE0);
            gl::BindVertexArray(0);
            // Emptying the list is what keeps the pictures from being drawn again by a later batch
            // or by the call after the loop.
            d.pictureItems.clear();
        };

        for (size_t i = 0; i < d.items.size();) {
            const Impl::Item& it = d.items[i];
            // Checked for every batch, so the pictures come after all meshes of their own queue
            // and before any of a later one, such as the transparent ones.
            if (!d.pictureItems.empty() && it.queue > pictureQueue) drawPictures();
            // Extends the batch over the neighbours that need the same buffers, texture and
            // program. Thinned and whole instances are kept in separate draws.
            size_t j = i + 1;
            while (j < d.items.size() && d.items[j].queue == it.queue && d.items[j].material == it.material &&
                   d.items[j].mesh == it.mesh && d.items[j].submesh == it.submesh &&
                   d.items[j].first == it.first && d.items[j].count == it.count &&
                   d.items[j].view == it.view && d.items[j].palette == it.palette &&
                   (d.items[j].inst.anim.w > 0.0f) == (it.inst.anim.w > 0.0f))
                ++j;
            const Material& m = *it.material;
            bool sky = m.shader == "Sky";
            bool transparent = m.renderQueue >= 3000;
            bool lit = m.shader == "Standard";
            if (transparent) {
                gl::Enable(GL_BLEND);
                gl::BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            } else {
                gl::Disable(GL_BLEND);
            }
            // Transparent surfaces and the sky are tested against depth but do not write it, so
            // they do not block what is drawn after them.
            gl::DepthMask(transparent || sky ? GL_FALSE : GL_TRUE);
            // Only the lit material leaves out back faces; the others are seen from both sides.
            if (lit)
                gl::Enable(GL_CULL_FACE);
            else
                gl::Disable(GL_CULL_FACE);
            // One instance with swatches is enough to choose the program with the lookup for the
            // whole batch; the others pass it by with their row of -1.
            bool swatched = false, thin = false;
            for (size_t k = i; k < j; ++k) {
                swatched = swatched || d.items[k].inst.extra.x >= 0.0f;
                thin = thin || d.items[k].inst.anim.w > 0.0f;
            }
            if (program != Impl::ProgramOf(*it.mesh, it.palette != 0, swatched, thin)) {
                program = Impl::ProgramOf(*it.mesh, it.palette != 0, swatched, thin);
                useProgram(program);
            }
            const Impl::Uniforms& u = d.u[program];
            gl::Uniform4f(u.color, m.color.r, m.color.g, m.color.b, m.color.a);
            gl::Uniform1i(u.lit, lit ? 1 : 0);
            gl::Uniform1i(u.vertexColors, m.useVertexColors ? 1 : 0);
            // The sky would vanish into the fog and UI materials are meant to keep their colours,
            // so both do without it.
            gl::Uniform1i(u.fog, RenderSettings::fog && !sky && m.shader != "UI" ? 1 : 0);
            gl::Uniform1i(u.sky, sky ? 1 : 0);
            gl::BindTexture(GL_TEXTURE_2D, it.palette ? it.palette : d.whitePalette);
            gl::BindVertexArray(it.mesh->vao);
            d.SetInstanceAttribs(i);
            auto [first, count] = it.mesh->submeshes[it.submesh];
            // For a mesh in stretches the range lies in the view's index list and replaces the
            // submesh's own.
            if (it.count > 0) {
                first = it.first;
                count = it.count;
            }
            GLsizei n = static_cast<GLsizei>(j - i);
            // The binding is stored in the mesh's vertex array, so it has to be put back after the
            // draw. Otherwise the mesh's other submeshes would read the view's list as well.
            if (it.view) gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.viewIbo);
            gl::DrawElementsInstanced(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                                      reinterpret_cast<const void*>(static_cast<size_t>(first) * 4), n);
            if (it.view) gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, it.mesh->ibo);
            ++stats_.drawCalls;
            stats_.instances += n;
            stats_.triangles += count / 3 * n;
            // The name comes from the mesh itself, so a batch whose mesh is already gone is drawn
            // and counted but not recorded.
            if (auto src = it.mesh->source.lock()) stats_.Record(m.name, src->name, n, count / 3 * n, false);
            i = j;
        }
        // No batch of a later queue came up, so the pictures are still waiting.
        if (!d.pictureItems.empty()) drawPictures();
        gl::BindVertexArray(0);

        // Debug lines, drawn over the scene with depth.
        const auto& lines = Debug::Lines();
        if (!lines.empty()) {
            std::vector<float>& lv = d.lineData;
            lv.clear();
            // Two ends of seven floats each, three for position and four for colour.
            lv.reserve(lines.size() * 14);
            for (const DebugLine& l : lines)
                for (Vec3 p : {l.a, l.b})
                    lv.insert(lv.end(), {p.x, p.y, p.z, l.color.r, l.color.g, l.color.b, l.color.a});
            gl::UseProgram(d.lineProg);
            gl::UniformMatrix4fv(gl::GetUniformLocation(d.lineProg, "u_viewProj"), 1, GL_FALSE,
                                 glm::value_ptr(vp));
            gl::BindVertexArray(d.lineVao);
            gl::BindBuffer(GL_ARRAY_BUFFER, d.lineVbo);
            gl::BufferData(GL_ARRAY_BUFFER, lv.size() * 4, lv.data(), GL_STREAM_DRAW);
            gl::Disable(GL_CULL_FACE);
            // The lines are hidden by what is in front of them but leave no depth of their own.
            gl::DepthMask(GL_FALSE);
            gl::DrawArrays(GL_LINES, 0, static_cast<GLsizei>(lines.size() * 2));
            ++stats_.drawCalls;
            static const std::string kDebug = "debug", kLines = "lines";
            stats_.Record(kDebug, kLines, 1, 0, false);
            gl::BindVertexArray(0);
        }
        // Canvases drawn over this camera's view, before the next camera draws.
        DrawUi(ui, nextUi, cam, width, height);
    }
    // Comes after the loop and not inside it, as every camera reads the same lines.
    Debug::EndFrame();

    // Forget GPU copies of meshes and pose tables no longer used by anything.
    if (d.frame % 120 == 0) {
        // Every 120th frame, copies whose mesh is gone and copies not asked for in more than 600
        // frames are dropped. Upload builds a dropped one again if its mesh comes back.
        for (auto it = d.meshes.begin(); it != d.meshes.end();) {
            if (it->second.source.expired() || d.frame - it->second.lastUsed > 600) {
                d.Release(it->second);
                it = d.meshes.erase(it);
            } else {
                ++it;
            }
        }
        // A pose table goes with its mesh's GPU copy, which an active renderer keeps however long it
        // is out of view: a rider riding back into view (the menu's scenery loops) bakes nothing
        // again, which would allocate in the middle of a steady frame.
        for (auto it = d.pictureSets.begin(); it != d.pictureSets.end();) {
            // Picture sets go only with their mesh, however long they are unused, as capturing
            // them again would cost far more than an upload.
            if (it->second.mesh.expired()) {
                if (it->second.tex) gl::DeleteTextures(1, &it->second.tex);
                it = d.pictureSets.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = d.palettes.begin(); it != d.palettes.end();) {
            // Looks at `meshes` after it was thinned out above, so a table whose mesh copy has
            // just been dropped goes in the same pass.
            if (it->second.mesh.expired() || !d.meshes.count(it->first.first)) {
                if (it->second.tex) gl::DeleteTextures(1, &it->second.tex);
                it = d.palettes.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Canvases over no camera's view, or over a camera that drew nothing.
    DrawUi(ui, nextUi, nullptr, width, height);
}

}  // namespace eng::render
