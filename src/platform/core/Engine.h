// The main loop, time, scenes, resources and the engine's reset for tests.
//
// One frame, in this order (Engine::Frame):
//   1. Start() of every component added since the last frame (active and enabled ones);
//   2. the fixed ticks the accumulated frame time asks for, each calling FixedUpdate() everywhere;
//   3. Update() everywhere, advert events, the coroutines, then LateUpdate();
//   4. background scene loads advance;
//   5. end of frame: deferred destroys, then a requested scene change (objects kept across scene
//      loads stay), whose new objects wake up at once and start in the next frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"

namespace eng {

class Material;

class Engine {
public:
    // Drops every object, scene, resource and routine and resets time (tests and start-up).
    static void Reset();
    // Runs one frame of `dt` seconds; the number of fixed ticks it ran.
    static int Frame(double dt);
    // Deterministic mode: real time is frames x frame time, no clock is read.
    static void SetDeterministic(bool on);
    static bool IsDeterministic();
    // Sends OnApplicationQuit to every component, then destroys every object (OnDestroy).
    static void Shutdown();
    // Sends OnApplicationPause to every component.
    static void Pause(bool paused);
    // A program or test asks the main loop to stop after this frame.
    static void RequestQuit();
    static bool QuitRequested();
    // Objects alive in all loaded scenes (tests and benchmarks).
    static int ObjectCount();
};

class Time {
public:
    // Frame time, or the fixed step while fixed ticks run.
    static float deltaTime();
    static float fixedDeltaTime();
    static void SetFixedDeltaTime(double seconds);
    // Game time since start (sum of frame times).
    static float time();
    // Wall-clock seconds since start times the real-time scale (game time in deterministic mode).
    static float realtimeSinceStartup();
    // A game run K times faster than real time (--time-scale) scales the real-time clock with it.
    static void SetRealtimeScale(double k);
    static int64_t frameCount();
    static int64_t fixedTickCount();
};

struct Scene {
    int handle = 0;
    std::string name;
};

// A scene load running in the background: one step of the scene's builder a frame, the objects built
// kept out of the running scene; progress is the share of the steps done x 0.9 and stops there until
// activation is allowed. `isDone` is also set when another scene change replaced the load.
class AsyncOperation {
public:
    float progress = 0.0f;
    bool isDone = false;
    bool allowSceneActivation = true;
    // Frames that ran a step of this load (reports and tests).
    int stepFrames = 0;

private:
    friend class EngineCore;
    friend class SceneManager;
    std::string scene_;
    std::shared_ptr<struct StagedBuild> build_;
};

// The steps of a scene's builder, each a part of the work with its share; a background load runs one
// a frame. Objects made in a step are hidden from the running scene until the load is activated, and
// their components wake then, so later steps reach earlier steps' objects through pointers they keep,
// not by looking them up.
class SceneSteps {
public:
    void Add(std::function<void()> step, float weight = 1.0f);
    // Runs every step now (a scene built at once, or a builder called outside a load).
    void RunAll();

private:
    friend class EngineCore;
    struct Step {
        std::function<void()> run;
        float weight;
    };
    std::vector<Step> steps_;
};

class SceneManager {
public:
    // A builder creates the scene's objects with GameObject::Create and sets their fields;
    // their components wake up once the builder has returned.
    using Builder = std::function<void()>;
    static void RegisterScene(const std::string& name, Builder builder);
    // A scene built in steps: `plan` adds the steps when a load starts.
    static void RegisterSceneInSteps(const std::string& name, std::function<void(SceneSteps&)> plan);
    static bool HasScene(const std::string& name);
    // Replaces the current scene at the end of the frame; the caller's code goes on meanwhile. The
    // last change asked for wins: a pending change or a background load it replaces is dropped.
    static void LoadScene(const std::string& name);
    // Loads in the background over as many frames as the scene has steps; the scene replaces the
    // current one once `allowSceneActivation` is set and progress has reached 0.9.
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name);
    // Start-up and tests: replaces the current scene now, outside the frame.
    static void LoadSceneImmediate(const std::string& name);
    static Scene GetActiveScene();
};

// A scene template: a builder that fills a new root object (rider models, markers, barriers).
struct Template {
    std::string path;
    std::string name;
    std::function<void(GameObject& root)> build;
};

class Resources {
public:
    static void RegisterTemplate(const std::string& path, std::function<void(GameObject& root)> build);
    // The template registered at `path`, or nullptr with a warning.
    static const Template* Load(const std::string& path);
    static void RegisterMaterial(const std::string& path, std::shared_ptr<Material> material);
    static std::shared_ptr<Material> LoadMaterial(const std::string& path);
};

// New instance of a template in the active scene, named like the template with "(Clone)".
GameObject* Instantiate(const Template* tpl);
GameObject* Instantiate(const Template* tpl, Transform* parent);
GameObject* Instantiate(const Template* tpl, Vec3 position, Quat rotation);

}  // namespace eng
