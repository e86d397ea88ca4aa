// The windowed engine: an SDL2 window with an OpenGL 3.3 core context (portrait, resizable), the
// scene and UI drawing, pointer and keyboard input, sound and screenshots. Programs drive it around
// eng::Engine::Frame; game code never sees it.
//
//   Backend::Init(options);
//   while (Backend::PollEvents()) {        // input into eng::Input and the UI widgets
//       eng::Engine::Frame(dt);
//       Backend::Advance(dt);              // animator phases, audio sources and the mixer
//       Backend::Render();
//       Backend::Present();
//   }
//   Backend::Shutdown();
#pragma once

#include <string>

#include "platform/core/MathUtil.h"
#include "platform/ui/Input.h"
#include "platform/render/SceneRenderer.h"

namespace eng::render {

struct WindowOptions {
    int width = 540;  // window size in screen pixels, portrait by default
    int height = 960;
    bool fullscreen = false;
    bool vsync = true;
    bool audio = true;
    // No window, no GL, no sound: the UI is still laid out at this size each Render() so that
    // synthetic pointer events are hit-tested as in a window (scripted runs with --headless).
    bool headless = false;
    std::string title = "Gruppetto";
};

// A synthetic input event, delivered by the next PollEvents() through the same path as the window's
// events. Positions are window pixels with y down, as the window system gives them.
struct SyntheticEvent {
    enum class Kind { PointerDown, PointerMove, PointerUp, Key, Text };
    Kind kind = Kind::PointerMove;
    Vec2 position{0.0f};
    KeyCode key = KeyCode::Escape;
    std::string text;
};

class Backend {
public:
    static bool Init(const WindowOptions& options, std::string* error = nullptr);
    static void Shutdown();
    static bool initialized();
    static bool headless();

    // Reads window and input events; false once the window was closed.
    static bool PollEvents();
    static void Advance(float dt);
    // Lays out the UI and draws every camera's view and the UI into the back buffer.
    static void Render();
    static void Present();
    // Waits until the GPU has drawn everything asked of it (benchmarks).
    static void Finish();
    // Writes the back buffer as drawn by the last Render() to a PNG file.
    static bool Screenshot(const std::string& path);

    // Queues an event for the next PollEvents().
    static void Inject(const SyntheticEvent& event);
    // Where `go` was last laid out on a canvas, as four corners in window pixels (y down); false
    // when the last Render() did not lay it out (not on an active canvas).
    static bool WindowCornersOf(const GameObject* go, Vec2 out[4]);
    // Window pixels per UI reference pixel (a 540x960 window: 0.5).
    static float WindowPixelsPerReferencePixel();

    static const FrameStats& LastFrame();
    static Vec2 WindowSize();
    static Vec2 DrawableSize();
    static std::string RendererName();
    static void SetVsync(bool on);
};

}  // namespace eng::render
