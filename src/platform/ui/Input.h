// Pointer input (mouse or the first touch) and the few keys the game reacts to, written by the backend
// before each frame. Positions are in window pixels with y up (0 at the bottom).
#pragma once

#include "platform/core/MathUtil.h"

namespace eng {

// Keys with a meaning in the game or its text fields; others are not reported.
enum class KeyCode { Escape, Return, Backspace, Tab };

class Input {
public:
    static bool GetMouseButtonDown(int button) { return button == 0 && down_; }
    static bool GetMouseButton(int button) { return button == 0 && held_; }
    static bool GetMouseButtonUp(int button) { return button == 0 && up_; }
    static Vec3 mousePosition() { return Vec3(position_, 0.0f); }
    static int touchCount() { return held_ ? 1 : 0; }
    static Vec2 screenSize() { return screen_; }
    // Pressed since the last frame.
    static bool GetKeyDown(KeyCode k) { return (keysDown_ & Bit(k)) != 0; }

    // Backend side.
    static void BeginFrame() {
        down_ = false;
        up_ = false;
        keysDown_ = 0;
    }
    static void KeyDown(KeyCode k) { keysDown_ |= Bit(k); }
    static void PointerDown(Vec2 p) {
        position_ = p;
        down_ = true;
        held_ = true;
    }
    static void PointerMove(Vec2 p) { position_ = p; }
    static void PointerUp(Vec2 p) {
        position_ = p;
        up_ = true;
        held_ = false;
    }
    static void SetScreenSize(Vec2 s) { screen_ = s; }
    static void Reset() {
        down_ = held_ = up_ = false;
        keysDown_ = 0;
        position_ = Vec2(0.0f);
    }

private:
    static unsigned Bit(KeyCode k) { return 1u << static_cast<unsigned>(k); }
    static inline unsigned keysDown_ = 0;
    static inline bool down_ = false, held_ = false, up_ = false;
    static inline Vec2 position_{0.0f};
    static inline Vec2 screen_{540.0f, 960.0f};
};

}  // namespace eng
