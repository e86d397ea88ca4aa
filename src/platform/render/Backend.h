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
#include "platform/render/SceneRenderer.h"

namespace eng::render {

struct WindowOptions {
    int width = 540;  // window size in screen pixels, portrait by default
    int height = 960;
    bool fullscreen = false;
    bool vsync = true;
    bool audio = true;
    std::string title = "Gruppetto";
};

class Backend {
public:
    static bool Init(const WindowOptions& options, std::string* error = nullptr);
    static void Shutdown();
    static bool initialized();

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

    static const FrameStats& LastFrame();
    static Vec2 DrawableSize();
    static std::string RendererName();
    static void SetVsync(bool on);
};

}  // namespace eng::render
