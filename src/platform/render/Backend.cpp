// SDL window, GL context, event translation, the frame and the screenshot.
#include "platform/render/Backend.h"

#include <SDL.h>
#include <stb_image_write.h>

#include <algorithm>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/ui/Input.h"
#include "platform/io/Log.h"
#include "platform/render/AudioMixer.h"
#include "platform/render/Font.h"
#include "platform/render/Gl.h"
#include "platform/render/Ui.h"

namespace eng::render {

namespace {

// Runs the window, input, drawing and sound from one heap-allocated State, reached through g,
// which exists from Init to Shutdown. PollEvents turns SDL and injected events into engine
// coordinates and passes them to Input and the UI; Advance moves animators and sound; Render
// builds the UI and draws it with the scene; Present shows the result. Headless mode has no
// window, GL context or sound, but still handles injected input and builds the UI. Positions come
// in window pixels, while the UI and renderer work in drawable pixels, which differ on
// high-density screens.
struct State {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    FontAtlas font;
    UiSystem ui{font};
    SceneRenderer scene;
    AudioMixer mixer;
    FrameStats stats;
    SDL_FingerID finger = 0;
    bool fingerDown = false;
    bool textInput = false;
    bool sdlVideo = false;
    bool headless = false;
    Vec2 headlessSize{540.0f, 960.0f};
    std::vector<SyntheticEvent> injected;
    int lastScene = -1;
};

// Null means not initialised. The helpers below use it unchecked, so they may run only between
// Init and Shutdown.
State* g = nullptr;

// Window pixels with y down to the engine's y-up window pixels, and to drawable pixels for the UI.
Vec2 ToEngine(float x, float y) {
    // In a window 960 high, y = 100 from the top becomes 860 from the bottom.
    return Vec2(x, Backend::WindowSize().y - y);
}
// Scales without flipping: with a window 540 wide and a drawable 1080 wide, x = 100 becomes 200. A
// window size of zero leaves the value unscaled, which avoids dividing by it.
Vec2 ToDrawable(Vec2 enginePx) {
    Vec2 w = Backend::WindowSize();
    Vec2 d = Backend::DrawableSize();
    return Vec2(w.x > 0 ? enginePx.x * d.x / w.x : enginePx.x, w.y > 0 ? enginePx.y * d.y / w.y : enginePx.y);
}

// kind is 0 for down, 1 for move and anything else for up. Input gets window pixels and the UI
// drawable pixels, both with y up.
void Pointer(int kind, Vec2 enginePx) {
    if (kind == 0) {
        Input::PointerDown(enginePx);
        g->ui.PointerDown(ToDrawable(enginePx));
    } else if (kind == 1) {
        Input::PointerMove(enginePx);
        g->ui.PointerMove(ToDrawable(enginePx));
    } else {
        Input::PointerUp(enginePx);
        g->ui.PointerUp(ToDrawable(enginePx));
    }
}

// The keys the window reports, for the UI's focused field and for the game.
void Key(KeyCode k) {
    Input::KeyDown(k);
    // Only these two keys act on the UI; Escape and Tab reach Input alone.
    if (k == KeyCode::Backspace) g->ui.Backspace();
    if (k == KeyCode::Return) g->ui.Return();
}

// Positions are in window pixels with y down, as SDL reports them, so scripted and real input
// share one path.
void Deliver(const SyntheticEvent& e) {
    switch (e.kind) {
        case SyntheticEvent::Kind::PointerDown:
            Pointer(0, ToEngine(e.position.x, e.position.y));
            break;
        case SyntheticEvent::Kind::PointerMove:
            Pointer(1, ToEngine(e.position.x, e.position.y));
            break;
        case SyntheticEvent::Kind::PointerUp:
            Pointer(2, ToEngine(e.position.x, e.position.y));
            break;
        case SyntheticEvent::Kind::Key:
            Key(e.key);
            break;
        case SyntheticEvent::Kind::Text:
            g->ui.TextInput(e.text);
            break;
    }
}

}  // namespace

// A second call returns true and ignores its options. The steps depend on each other: SDL video,
// GL attributes, window, context, entry points, then the renderer.
bool Backend::Init(const WindowOptions& o, std::string* error) {
    if (g) return true;
    // The message is built before Shutdown runs, so SDL's error text survives the cleanup.
    // Shutdown copes with a half-built State.
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        Shutdown();
        return false;
    };
    // Set first, because Shutdown, WindowSize and SetVsync all work through g.
    g = new State;
    if (o.headless) {
        g->headless = true;
        g->headlessSize = Vec2(static_cast<float>(o.width), static_cast<float>(o.height));
        // Text is laid out as in a window, so labels wrap and hit-test the same.
        if (!g->font.Load()) return fail("fonts: DejaVu fonts not found (package fonts-dejavu-core)");
        Input::SetScreenSize(g->headlessSize);
        return true;
    }
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "Portrait");
    // Stops SDL from also reporting touches as mouse events, which would deliver each tap twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return fail(std::string("SDL: ") + SDL_GetError());
    // Tells Shutdown that there is a subsystem to quit; a failure before this point leaves it
    // false.
    g->sdlVideo = true;
    // SDL applies these attributes when it creates the window and context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    g->window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width,
                                 o.height, flags);
    if (!g->window) return fail(std::string("window: ") + SDL_GetError());
    g->context = SDL_GL_CreateContext(g->window);
    if (!g->context) return fail(std::string("OpenGL 3.3 core context: ") + SDL_GetError());
    // Loading the entry points, setting the swap interval and creating the renderer's resources
    // all need a current context.
    SDL_GL_MakeCurrent(g->window, g->context);
    const char* missing = nullptr;
    if (!gl::Load(&missing))
        return fail(std::string("OpenGL entry point missing: ") + (missing ? missing : "?"));
    SetVsync(o.vsync);
    std::string err;
    if (!g->scene.Init(false, &err)) return fail(err);
    if (!g->font.Load()) return fail("fonts: DejaVu fonts not found (package fonts-dejavu-core)");
    // The result is ignored: a machine without sound still gets a working window.
    if (o.audio) g->mixer.Open();
    Vec2 w = WindowSize();
    Input::SetScreenSize(w);
    // SDL may start with text input on; this matches the textInput flag, which starts false.
    SDL_StopTextInput();
    Log::Info("Renderer: " + RendererName());
    return true;
}

// Also serves a failed Init, so each part is released only if it was made. The mixer goes first,
// since its callback uses memory inside State; the scene goes before the context that its GL
// resources belong to.
void Backend::Shutdown() {
    if (!g) return;
    g->mixer.Close();
    if (g->context) {
        g->scene.Shutdown();
        SDL_GL_DeleteContext(g->context);
    }
    if (g->window) SDL_DestroyWindow(g->window);
    if (g->sdlVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    g->ui.Reset();
    delete g;
    g = nullptr;
}

bool Backend::initialized() {
    return g != nullptr;
}

bool Backend::headless() {
    return g && g->headless;
}

Vec2 Backend::WindowSize() {
    if (!g) return Vec2(0.0f);
    if (g->headless) return g->headlessSize;
    int w = 0, h = 0;
    SDL_GetWindowSize(g->window, &w, &h);
    return Vec2(static_cast<float>(w), static_cast<float>(h));
}

// Queued until the next PollEvents, and dropped when there is no backend.
void Backend::Inject(const SyntheticEvent& event) {
    if (g) g->injected.push_back(event);
}

// Turns the UI's corners, drawable pixels with y up, into window pixels with y down, the form
// SyntheticEvent positions take. With a 540x960 window and a 1080x1920 drawable, (200, 1800)
// becomes (100, 900) and then (100, 60).
bool Backend::WindowCornersOf(const GameObject* go, Vec2 out[4]) {
    if (!g || !g->ui.CornersOf(go, out)) return false;
    Vec2 w = WindowSize(), d = DrawableSize();
    for (int i = 0; i < 4; ++i) {
        Vec2 p = d.x > 0 && d.y > 0 ? out[i] * w / d : out[i];
        out[i] = Vec2(p.x, w.y - p.y);
    }
    return true;
}

// Goes from reference to drawable to window pixels: a canvas scale of 2 with two drawable pixels
// per window pixel gives 1.
float Backend::WindowPixelsPerReferencePixel() {
    Vec2 w = WindowSize(), d = DrawableSize();
    float perDrawable = d.x > 0 ? w.x / d.x : 1.0f;
    return UiSystem::CanvasScale(d) * perDrawable;
}

std::string Backend::RendererName() {
    // The entry point stays null until gl::Load has run, so an earlier call gets an empty name.
    if (!g || !gl::GetString) return "";
    auto s = [](GLenum e) {
        const GLubyte* v = gl::GetString(e);
        // GL may return null, from which a std::string must not be built.
        return v ? std::string(reinterpret_cast<const char*>(v)) : std::string();
    };
    return s(GL_RENDERER) + ", OpenGL " + s(GL_VERSION);
}

// The interval belongs to the current context, so Init calls this only after making its context
// current.
void Backend::SetVsync(bool on) {
    if (g && !g->headless) SDL_GL_SetSwapInterval(on ? 1 : 0);
}

Vec2 Backend::DrawableSize() {
    if (!g) return Vec2(0.0f);
    if (g->headless) return g->headlessSize;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(g->window, &w, &h);
    return Vec2(static_cast<float>(w), static_cast<float>(h));
}

// Returns false on a quit request or without a backend. Window events are handled first, then
// injected ones, then the text input state is brought up to date.
bool Backend::PollEvents() {
    if (!g) return false;
    // A new scene drops the UI's hold on widgets of the old one.
    int scene = SceneManager::GetActiveScene().handle;
    if (scene != g->lastScene) {
        g->ui.Reset();
        g->lastScene = scene;
    }
    Input::BeginFrame();
    bool open = true;
    SDL_Event e;
    while (!g->headless && SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                open = false;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Input::SetScreenSize(WindowSize());
                break;
            // The app going to the background (phones) pauses the game; a desktop window losing focus does
            // not.
            case SDL_APP_WILLENTERBACKGROUND:
                Engine::Pause(true);
                break;
            case SDL_APP_DIDENTERFOREGROUND:
                Engine::Pause(false);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                // Touches also arrive as synthetic mouse events; the finger events below carry them.
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
                Pointer(e.type == SDL_MOUSEBUTTONDOWN ? 0 : 2, ToEngine(e.button.x, e.button.y));
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                Pointer(1, ToEngine(e.motion.x, e.motion.y));
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                // Only the first finger is the pointer.
                if (e.type == SDL_FINGERDOWN && !g->fingerDown) {
                    // This finger stays the pointer until it lifts; events of other fingers are
                    // skipped meanwhile.
                    g->fingerDown = true;
                    g->finger = e.tfinger.fingerId;
                } else if (!g->fingerDown || e.tfinger.fingerId != g->finger) {
                    break;
                }
                // SDL gives finger positions as fractions of the window: 0.5 in a window 540 wide
                // is x = 270.
                Vec2 w = WindowSize();
                Vec2 p = ToEngine(e.tfinger.x * w.x, e.tfinger.y * w.y);
                int kind = e.type == SDL_FINGERDOWN ? 0 : e.type == SDL_FINGERMOTION ? 1 : 2;
                // Lets the next finger that goes down become the pointer. A finger already resting
                // on the screen does not take over, since its motion is ignored while fingerDown
                // is false.
                if (kind == 2) g->fingerDown = false;
                Pointer(kind, p);
                break;
            }
            case SDL_TEXTINPUT:
                g->ui.TextInput(e.text.text);
                break;
            case SDL_KEYDOWN:
                if (e.key.keysym.sym == SDLK_ESCAPE) Key(KeyCode::Escape);
                if (e.key.keysym.sym == SDLK_TAB) Key(KeyCode::Tab);
                if (e.key.keysym.sym == SDLK_BACKSPACE) Key(KeyCode::Backspace);
                if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) Key(KeyCode::Return);
                // Ctrl+V enters the clipboard as if typed. SDL hands over ownership of the string,
                // hence SDL_free.
                if (e.key.keysym.sym == SDLK_v && (e.key.keysym.mod & KMOD_CTRL) && SDL_HasClipboardText()) {
                    char* clip = SDL_GetClipboardText();
                    if (clip) {
                        g->ui.TextInput(clip);
                        SDL_free(clip);
                    }
                }
                break;
            default:
                break;
        }
    }
    // Scripted input after the window's own, through the same translation.
    std::vector<SyntheticEvent> injected;
    // Swapped out first, so an event injected during delivery waits for the next call and does not
    // change the list being walked.
    injected.swap(g->injected);
    for (const SyntheticEvent& ev : injected) Deliver(ev);
    // Asked after all events, as any of them may have moved the focus. SDL is told only on a
    // change.
    bool wants = g->ui.WantsTextInput();
    if (g->headless) {
        g->textInput = wants;
    } else if (wants != g->textInput) {
        if (wants)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
        g->textInput = wants;
    }
    return open;
}

// Animators advance even without a backend; sound needs one with a window.
void Backend::Advance(float dt) {
    SceneRenderer::AdvanceAnimators(dt);
    if (g && !g->headless) g->mixer.Update(dt);
}

void Backend::Render() {
    if (!g) return;
    Vec2 d = DrawableSize();
    // Runs in headless mode too, so that hit tests and WindowCornersOf have a layout to work from.
    g->ui.Build(d, Time::realtimeSinceStartup());
    if (g->headless) return;
    g->scene.Render(static_cast<int>(d.x), static_cast<int>(d.y), g->ui.drawList(), g->font);
    g->stats = g->scene.stats();
}

void Backend::Present() {
    if (g && !g->headless) SDL_GL_SwapWindow(g->window);
}

// Blocks until the GPU has completed all commands issued so far.
void Backend::Finish() {
    if (g && !g->headless) gl::Finish();
}

// Call it after Render and before Present: it reads the back buffer, whose content is undefined
// after a swap.
bool Backend::Screenshot(const std::string& path) {
    if (!g || g->headless) return false;
    Vec2 d = DrawableSize();
    int w = static_cast<int>(d.x), h = static_cast<int>(d.y);
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3);
    // The default alignment of 4 pads rows: at 541 pixels wide a row of 1623 bytes would take
    // 1624, and the pixels would overrun the buffer.
    gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl::ReadBuffer(GL_BACK);
    gl::ReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    // GL rows run bottom-up; PNG rows top-down.
    std::vector<unsigned char> rows(px.size());
    const size_t stride = static_cast<size_t>(w) * 3;
    // With three rows, output row 0 comes from GL row 2, row 1 from 1 and row 2 from 0.
    for (int y = 0; y < h; ++y) std::copy_n(&px[stride * (h - 1 - y)], stride, &rows[stride * y]);
    int ok = stbi_write_png(path.c_str(), w, h, 3, rows.data(), static_cast<int>(stride));
    if (!ok) Log::Error("Screenshot could not be written to " + path);
    return ok != 0;
}

// The reference points into State, so it must not be kept past Shutdown; without a backend it
// refers to an empty static.
const FrameStats& Backend::LastFrame() {
    static FrameStats none;
    return g ? g->stats : none;
}

}  // namespace eng::render
