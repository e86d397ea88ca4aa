// Scripted input for end-to-end runs: a small text file of steps (wait for an object or a scene,
// click, drag, type, press a key, sleep, screenshot, check or print a label, quit), played as
// synthetic window events through the backend, so that widgets are hit-tested as a person's pointer
// is. The format is described in docs/input-script.md.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/MathUtil.h"
#include "platform/ui/Input.h"

namespace eng {
class GameObject;
}

namespace eng::render {

struct ScriptStep {
    enum class Kind { WaitScene, Wait, WaitHidden, WaitIdle, Click, Drag, Type, Key, Sleep, Screenshot,
                      ExpectText, Print, Quit };
    Kind kind = Kind::Quit;
    int line = 0;
    std::string source;  // the step as written, for messages
    std::string target;  // object path, scene name, file or text
    std::string text;    // expect-text: the expected text
    Vec2 vector{0.0f};   // drag: right and down
    bool referencePixels = false;
    KeyCode key = KeyCode::Escape;
    double seconds = 0.0;  // sleep, or the time-out of a wait
};

// Parses a whole script; false with "NAME:LINE: reason" in `error`.
bool ParseInputScript(const std::string& source, const std::string& name, std::vector<ScriptStep>& steps,
                      std::string* error);

// The object at a hierarchy path ("Canvas/Panel/B_Start"): a root object of that first name, then
// children by name; active roots first. nullptr when none.
GameObject* FindByPath(const std::string& path);

// A label's text: the object's own Text, else its InputField's text, else the first Text below it.
bool TextOf(const GameObject* go, std::string& out);

class InputScript {
public:
    enum class State { Running, Finished, Failed };

    // Reads and parses the file; false with a message.
    bool Load(const std::string& path, std::string* error);
    void SetSteps(std::vector<ScriptStep> steps, std::string name);
    // Time-outs count in game time; with the game K times faster than real time a wait also lasts
    // at least its time-out / K of real time, so that an unpaced run leaves the server its time.
    void SetTimeScale(double k) { timeScale_ = k > 0 ? k : 1.0; }
    // What `wait-idle` waits for: the game says whether it still has work in flight (the server
    // link's queue), which the engine cannot see. Without a probe the game counts as idle.
    void SetBusyProbe(std::function<bool()> busy) { busy_ = std::move(busy); }

    // Once per frame, after Render() and before Present(): screenshots read the frame just drawn,
    // waits look at it, and the next events are queued for the next PollEvents().
    State Update();
    // "NAME:LINE: step: reason" once Failed.
    const std::string& failure() const { return failure_; }

private:
    enum class Result { Done, Yield, Wait, Fail };
    Result Run(const ScriptStep& s);
    Result Fail(const ScriptStep& s, const std::string& reason);
    bool TimedOut(const ScriptStep& s) const;
    // The object's place on screen (window pixels, y down); false with a reason.
    bool Place(const ScriptStep& s, GameObject*& go, Vec2& centre, std::string& why) const;

    std::vector<ScriptStep> steps_;
    std::string name_;
    size_t index_ = 0;
    double timeScale_ = 1.0;
    std::string failure_;
    // The current step's progress.
    bool begun_ = false;
    int phase_ = 0;
    float startGame_ = 0.0f;
    std::chrono::steady_clock::time_point startWall_;
    Vec2 from_{0.0f};
    std::function<bool()> busy_;
};

}  // namespace eng::render
