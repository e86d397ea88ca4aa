// The engine core: object registry, lifecycle dispatch, main loop, scenes and resources.
#include "platform/core/Engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/Render.h"
#include "platform/services/Ads.h"
#include "platform/services/Audio.h"
#include "platform/ui/UI.h"
#include "platform/io/Log.h"

namespace eng {

namespace {
// Runs the object world: one static core owns the game objects, calls their components and builds
// and drops scenes. A frame runs pending Starts, fixed ticks, updates, advert events, coroutines,
// late updates and one step of a background load, then carries out queued destroys and a scene
// change. Destroy and LoadScene thus only record a request for the end of the frame. A new
// component wakes at once, except while a template or scene is being built, when Awake waits for
// the whole build. The public classes further down are mostly thin fronts on this core.
constexpr int kDontDestroyScene = -1;
}

// A background load's state: the steps left, and the objects made so far, kept out of the running
// scene (their roots inactive, their components asleep) until activation.
struct StagedBuild {
    // Filled once by the scene's plan in StartLoad; RunLoadStep then runs the entry at next and
    // moves on.
    SceneSteps steps;
    size_t next = 0;
    // Sums of step weights, for the whole plan and for the steps run; their ratio gives the
    // progress.
    float total = 0.0f, done = 0.0f;
    // The scene handle stamped on everything this build creates; it becomes activeScene on
    // activation.
    int handle = 0;
    std::vector<std::weak_ptr<Component>> asleep;
    // Only roots that RunLoadStep switched off itself. A root its own step left inactive is not
    // listed and so stays inactive after activation.
    std::vector<std::weak_ptr<Object>> hidden;
};

void SceneSteps::Add(std::function<void()> step, float weight) {
    // A negative weight counts as 0, so progress cannot run backwards.
    steps_.push_back({std::move(step), std::max(0.0f, weight)});
}

void SceneSteps::RunAll() {
    for (auto& step : steps_) step.run();
}

// [SECTION] Core state
class EngineCore {
public:
    [[gnu::always_inline]] static EngineCore& I() {
        static EngineCore core;
        return core;
    }

    // Owns the objects. A destroyed one stays here until Compact, which keeps raw pointers to it
    // valid for the rest of the pass.
    std::vector<std::shared_ptr<GameObject>> objects;
    // One list per callback, in the order the components were added; a component leaves a list once
    // the base (empty) version of that callback has run on it, which changes no call that matters.
    std::vector<std::shared_ptr<Component>> fixedList, updateList, lateList;
    // Filled for any component with a kind, including those that receive no callbacks.
    std::vector<std::shared_ptr<Component>> byKind[static_cast<int>(ComponentKind::Count)];
    // Components whose Start has yet to run, among them those waiting for their object to become
    // active.
    std::vector<std::weak_ptr<Component>> notStarted;
    std::vector<std::weak_ptr<Component>> startScratch;
    std::vector<std::weak_ptr<Object>> destroyQueue;
    std::vector<std::weak_ptr<Component>> deferredAwake;
    // A depth and not a flag: a template instantiated inside a scene build must not wake anything
    // before the outer build is complete.
    int deferAwakeDepth = 0;
    bool needsCompaction = false;

    // Scene handles: -1 marks objects kept across loads, 0 means no scene, 1 is the scene in force
    // before any load, and loaded scenes count up from 2.
    int activeScene = 1;
    std::string activeSceneName;
    int nextSceneHandle = 2;
    // Nonzero only while a scene's steps run; new objects then belong to that scene instead of the
    // active one.
    int buildingScene = 0;
    std::map<std::string, std::function<void(SceneSteps&)>> scenes;
    std::string pendingScene;
    bool hasPendingScene = false;
    std::shared_ptr<AsyncOperation> loadingOp;
    // A fully built load that may go live; EndOfFrame takes it from here.
    std::shared_ptr<AsyncOperation> activatingOp;

    std::map<std::string, Template> templates;
    std::map<std::string, std::shared_ptr<Material>> materials;

    struct Routine {
        std::weak_ptr<Object> owner;
        // Dereferenced only after owner has been found alive, since a raw pointer cannot tell that
        // its component is gone.
        Component* comp;
        std::function<bool()> step;
        bool done = false;
    };
    std::vector<Routine> routines;

    // Time
    bool deterministic = false;
    double fixedStep = 0.02;
    // Game time that no fixed tick has used up yet; the rest carries over to the next frame.
    double accumulator = 0.0;
    double gameTime = 0.0;
    double frameDt = 0.0;
    bool inFixed = false;
    int64_t frames = 0;
    int64_t fixedTicks = 0;
    std::chrono::steady_clock::time_point startClock = std::chrono::steady_clock::now();
    double realtimeScale = 1.0;
    bool quitRequested = false;
    int nextInstanceId = 1;

    // Drops the whole world without calling OnDestroy; Shutdown is the path that tells the
    // components.
    void Reset() {
        routines.clear();
        deferredAwake.clear();
        destroyQueue.clear();
        notStarted.clear();
        startScratch.clear();
        fixedList.clear();
        updateList.clear();
        lateList.clear();
        for (auto& list : byKind) list.clear();
        // Break transform links before releasing so no destructor walks freed parents.
        for (auto& go : objects) {
            go->transform_->children_.clear();
            go->transform_->parent_ = nullptr;
        }
        objects.clear();
        deferAwakeDepth = 0;
        needsCompaction = false;
        activeScene = 1;
        activeSceneName.clear();
        nextSceneHandle = 2;
        buildingScene = 0;
        scenes.clear();
        pendingScene.clear();
        hasPendingScene = false;
        loadingOp.reset();
        activatingOp.reset();
        templates.clear();
        materials.clear();
        deterministic = false;
        fixedStep = 0.02;
        accumulator = 0.0;
        gameTime = 0.0;
        frameDt = 0.0;
        inFixed = false;
        frames = 0;
        fixedTicks = 0;
        startClock = std::chrono::steady_clock::now();
        realtimeScale = 1.0;
        quitRequested = false;
        Display::SetDrawn(true);
    }

    // During a step of a background load this is the scene being staged, although the old one is
    // still running.
    int CurrentCreationScene() const { return buildingScene != 0 ? buildingScene : activeScene; }

    GameObject* CreateObject(const std::string& name) {
        auto go = std::make_shared<GameObject>();
        go->name = name;
        go->instanceId_ = nextInstanceId++;
        go->scene_ = CurrentCreationScene();
        // Room for the transform and the usual two or three components beside it, taken at once.
        go->components_.reserve(4);
        // Taken before the shared pointer is moved into the list on the next line.
        GameObject* raw = go.get();
        objects.push_back(std::move(go));
        raw->transform_ = raw->AddComponent<Transform>();
        return raw;
    }

    // Enters the component in the lists its flags ask for, then wakes it or queues it for the end
    // of the build. Waking comes last, so components added by Awake line up behind this one.
    // Whether the object is active plays no part in Awake, only later in Start and the updates.
    void Attach(GameObject* go, std::shared_ptr<Component> c) {
        c->gameObject_ = go;
        c->instanceId_ = nextInstanceId++;
        go->components_.push_back(c);
        if (const int kind = c->KindIndex(); kind >= 0) byKind[kind].push_back(c);
        if (c->receivesCallbacks_) {
            if (!c->noFixedUpdate_) fixedList.push_back(c);
            if (!c->noUpdate_) updateList.push_back(c);
            if (!c->noLateUpdate_) lateList.push_back(c);
            notStarted.push_back(c);
        }
        if (deferAwakeDepth > 0) {
            deferredAwake.push_back(c);
        } else {
            c->awoken_ = true;
            c->Awake();
        }
    }

    void BeginDeferAwake() { ++deferAwakeDepth; }
    void EndDeferAwake() {
        // Only the outermost end wakes anything; inner ones just lower the depth.
        if (--deferAwakeDepth > 0) return;
        // Awake may add more components; those wake at once (depth is 0 now).
        std::vector<std::weak_ptr<Component>> pending;
        // Emptied before the loop, because an Awake that instantiates a template opens a deferral
        // of its own and fills this list again.
        pending.swap(deferredAwake);
        for (auto& w : pending) {
            auto c = w.lock();
            // An earlier Awake in this loop may have destroyed the component.
            if (!c || c->destroyed_ || c->awoken_) continue;
            c->awoken_ = true;
            c->Awake();
        }
        // The list's room goes back for the next template or scene, which fills it again.
        pending.clear();
        if (deferredAwake.empty() && deferredAwake.capacity() < pending.capacity()) deferredAwake.swap(pending);
    }

    // Queues the object and leaves it running until the next ProcessDestroys. Null, an object
    // already gone and one already queued are ignored, so a double request does no harm.
    void RequestDestroy(Object* obj) {
        if (!obj || obj->destroyed_ || obj->destroyPending_) return;
        if (dynamic_cast<Transform*>(obj)) {
            Log::Error("Destroying the transform of an object is not allowed; destroy the object instead.");
            return;
        }
        obj->destroyPending_ = true;
        destroyQueue.push_back(obj->weak_from_this());
    }

    void SetSceneRecursive(Transform* t, int scene) {
        t->gameObject()->scene_ = scene;
        for (Transform* child : t->children_) SetSceneRecursive(child, scene);
    }

    // Destroys an object and its subtree now: OnDestroy everywhere, then marks them gone.
    void DestroyObjectNow(GameObject* go) {
        if (go->destroyed_) return;
        std::vector<GameObject*> subtree;
        subtree.reserve(32);  // a rider's whole model at once
        // Collects parents before their children, which is also the order of the OnDestroy calls.
        std::function<void(GameObject*)> collect = [&](GameObject* g) {
            subtree.push_back(g);
            for (Transform* child : g->transform_->children_) collect(child->gameObject());
        };
        collect(go);
        // OnDestroy runs across the whole subtree before anything is marked, so a handler does not
        // find its own children already flagged as destroyed.
        for (GameObject* g : subtree) {
            for (size_t i = 0; i < g->components_.size(); ++i) {
                // The index and the held copy let a handler add components, which may reallocate
                // the list.
                auto c = g->components_[i];
                // A component that never woke, as in a dropped background load, gets no OnDestroy.
                if (!c->destroyed_ && c->awoken_) c->OnDestroy();
            }
        }
        for (GameObject* g : subtree) {
            for (auto& c : g->components_) c->destroyed_ = true;
            g->destroyed_ = true;
        }
        Object::destroyCount_.fetch_add(1, std::memory_order_relaxed);
        // Only the top is cut from its parent; links inside the subtree can stay, as all of it
        // goes together.
        if (Transform* p = go->transform_->parent_) {
            auto& ch = p->children_;
            ch.erase(std::remove(ch.begin(), ch.end(), go->transform_), ch.end());
            go->transform_->parent_ = nullptr;
        }
        needsCompaction = true;
    }

    void DestroyComponentNow(Component* c) {
        if (c->destroyed_) return;
        if (c->awoken_) c->OnDestroy();
        c->destroyed_ = true;
        Object::destroyCount_.fetch_add(1, std::memory_order_relaxed);
        auto& list = c->gameObject_->components_;
        // Leaves the object's list at once but the callback lists only in Compact. The component
        // survives this erase because its caller and those lists still hold it.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [c](const std::shared_ptr<Component>& p) { return p.get() == c; }),
                   list.end());
        needsCompaction = true;
    }

    void Compact() {
        if (!needsCompaction) return;
        // The destroy functions only mark and set this flag, so one pass here clears the lists
        // however many objects went.
        needsCompaction = false;
        for (auto* list : {&fixedList, &updateList, &lateList})
            std::erase_if(*list, [](const std::shared_ptr<Component>& c) { return c->destroyed_; });
        for (auto& list : byKind)
            std::erase_if(list, [](const std::shared_ptr<Component>& c) { return c->destroyed_; });
        std::erase_if(objects, [](const std::shared_ptr<GameObject>& g) { return g->destroyed_; });
    }

    // Most frames destroy nothing: this much is inlined into the frame.
    void ProcessDestroys() {
        if (!destroyQueue.empty() || needsCompaction) ProcessDestroysNow();
    }

    [[gnu::noinline]] void ProcessDestroysNow() {
        // OnDestroy handlers may destroy more; loop until the queue stays empty.
        while (!destroyQueue.empty()) {
            // Each round works on its own batch, because handlers append to destroyQueue while it
            // is walked.
            std::vector<std::weak_ptr<Object>> queue;
            queue.swap(destroyQueue);
            for (auto& w : queue) {
                auto o = w.lock();
                // An object queued together with its parent is already gone when its own turn
                // comes.
                if (!o || o->destroyed_) continue;
                if (auto* go = dynamic_cast<GameObject*>(o.get()))
                    DestroyObjectNow(go);
                else if (auto* c = dynamic_cast<Component*>(o.get()))
                    DestroyComponentNow(c);
            }
        }
        Compact();
    }

    // Destroys every root object but those kept across scene loads and those of scene `keep`.
    void DestroySceneRoots(int keep) {
        // Gathered before any is destroyed, since an OnDestroy handler may create objects and so
        // reallocate the list. Children are left out, as they go with their root.
        std::vector<GameObject*> roots;
        for (auto& go : objects)
            if (!go->destroyed_ && go->scene_ != kDontDestroyScene && go->scene_ != keep &&
                go->transform_->parent_ == nullptr)
                roots.push_back(go.get());
        for (GameObject* go : roots) DestroyObjectNow(go);
        ProcessDestroys();
    }

    void SwitchScene(const std::string& name) {
        auto it = scenes.find(name);
        // The current scene is left standing when the name is unknown.
        if (it == scenes.end()) {
            Log::Error("Scene '" + name + "' couldn't be loaded because it has not been registered.");
            return;
        }
        // No scene has handle 0, so this spares only the objects kept across loads.
        DestroySceneRoots(0);
        activeScene = nextSceneHandle++;
        activeSceneName = name;
        buildingScene = activeScene;
        // Holds back Awake until all steps have run, so that an Awake can look up any object of
        // the new scene.
        BeginDeferAwake();
        SceneSteps plan;
        it->second(plan);
        plan.RunAll();
        buildingScene = 0;
        EndDeferAwake();
    }

    // [SECTION] Background loads
    std::shared_ptr<AsyncOperation> StartLoad(const std::string& name) {
        auto op = std::make_shared<AsyncOperation>();
        op->scene_ = name;
        auto it = scenes.find(name);
        if (it == scenes.end()) {
            Log::Error("Scene '" + name + "' couldn't be loaded because it has not been registered.");
            // Marked done without a build, so a caller that waits for isDone does not hang. A
            // change already pending is not touched.
            op->isDone = true;
            return op;
        }
        ReplacePendingChange(name);
        op->build_ = std::make_shared<StagedBuild>();
        op->build_->handle = nextSceneHandle++;
        // The plan only lists its steps here; AdvanceAsync runs them one a frame.
        it->second(op->build_->steps);
        for (auto& step : op->build_->steps.steps_) op->build_->total += step.weight;
        loadingOp = op;
        return op;
    }

    // The last scene change asked for wins: a pending one is forgotten and a background load in
    // progress is dropped with everything it built, so that no scene is built twice.
    void ReplacePendingChange(const std::string& by) {
        if (hasPendingScene) {
            // Asking twice for the same scene is not worth a log line.
            if (pendingScene != by) Log::Info("The change to scene '" + pendingScene + "' is replaced by '" + by + "'.");
            hasPendingScene = false;
        }
        if (loadingOp) {
            Log::Info("The background load of scene '" + loadingOp->scene_ + "' is replaced by '" + by + "'.");
            DropLoad(*loadingOp);
        }
    }

    void DropLoad(AsyncOperation& op) {
        if (op.build_) DestroyRootsOf(op.build_->handle);
        op.build_.reset();
        // Ends a caller's wait even though this scene never became active, so isDone alone does
        // not prove that it did.
        op.isDone = true;
        if (activatingOp.get() == &op) activatingOp.reset();
        // Comes last: loadingOp may hold the final reference to op, so nothing may read op after
        // this.
        if (loadingOp.get() == &op) loadingOp.reset();
    }

    // Destroys the roots of scene `handle` only (a dropped background load).
    void DestroyRootsOf(int handle) {
        std::vector<GameObject*> roots;
        for (auto& go : objects)
            if (!go->destroyed_ && go->scene_ == handle && go->transform_->parent_ == nullptr) roots.push_back(go.get());
        for (GameObject* go : roots) DestroyObjectNow(go);
        ProcessDestroys();
    }

    // One step of the background load a frame, its objects hidden and asleep until activation.
    void RunLoadStep(AsyncOperation& op) {
        StagedBuild& b = *op.build_;
        if (b.next < b.steps.steps_.size()) {
            SceneSteps::Step& step = b.steps.steps_[b.next++];
            // Sends the step's new objects to the staged scene; it goes back to 0 afterwards so
            // that the running scene's own objects are not caught up in it.
            buildingScene = b.handle;
            BeginDeferAwake();
            step.run();
            buildingScene = 0;
            // Lowered by hand because EndDeferAwake would wake the components now; they move to
            // b.asleep and wait there for activation.
            --deferAwakeDepth;
            for (auto& w : deferredAwake) b.asleep.push_back(w);
            deferredAwake.clear();
            // Switching off a root makes its whole subtree inactive, so only roots need handling.
            // Those of earlier steps are already off and are skipped.
            for (auto& go : objects)
                if (!go->destroyed_ && go->scene_ == b.handle && go->transform_->parent_ == nullptr &&
                    go->activeSelf()) {
                    go->SetActive(false);
                    b.hidden.push_back(go);
                }
            b.done += step.weight;
            ++op.stepFrames;
        }
        const bool built = b.next >= b.steps.steps_.size();
        // Building fills the range up to 0.9, and activation sets 1. With weights 1 and 3, the
        // first step gives 0.9 x 1/4 = 0.225 and the second 0.9.
        op.progress = built || b.total <= 0.0f ? 0.9f : 0.9f * std::min(1.0f, b.done / b.total);
    }

    void Activate(AsyncOperation& op) {
        StagedBuild& b = *op.build_;
        // Clears the old scene and spares the staged objects, which carry this handle.
        DestroySceneRoots(b.handle);
        // Set before the Awake calls below, so that objects they create belong to the new scene.
        activeScene = b.handle;
        activeSceneName = op.scene_;
        // Roots become active before anything wakes, so an Awake sees the same active states as in
        // a scene built at once.
        for (auto& w : b.hidden)
            if (auto o = w.lock())
                if (auto* go = dynamic_cast<GameObject*>(o.get()); go && !go->destroyed_) go->SetActive(true);
        // In the order they were added, as a scene built at once wakes; Awake may add more, which wake at once.
        for (auto& w : b.asleep) {
            auto c = w.lock();
            if (!c || c->destroyed_ || c->awoken_) continue;
            c->awoken_ = true;
            c->Awake();
        }
        op.build_.reset();
        op.progress = 1.0f;
        op.isDone = true;
        if (loadingOp.get() == &op) loadingOp.reset();
    }

    // A kept copy, so that handlers may add or destroy components while it is walked.
    std::vector<std::shared_ptr<Component>> LiveComponents() const {
        std::vector<std::shared_ptr<Component>> all;
        for (auto& go : objects)
            for (auto& c : go->components_)
                if (!c->destroyed_) all.push_back(c);
        return all;
    }

    // isActiveAndEnabled without its two redundant tests: a listed component has its object, and an
    // object's destroy marks its components destroyed.
    bool Runs(Component* c) const {
        return !c->destroyed_ && c->started_ && c->enabled && c->gameObject_->activeInHierarchy();
    }
    void RunStarts() {
        if (notStarted.empty()) return;
        // Swap with a kept scratch list so a component waiting to be activated costs no allocation.
        std::vector<std::weak_ptr<Component>>& pending = startScratch;
        pending.clear();
        // A component added by one of the Starts below lands in the emptied notStarted and starts
        // in the next frame.
        pending.swap(notStarted);
        for (auto& w : pending) {
            auto c = w.lock();
            if (!c || c->destroyed_ || c->started_) continue;
            // Also holds back the components of a background load, which have not woken yet.
            if (!c->awoken_ || !c->isActiveAndEnabled()) {
                notStarted.push_back(w);  // starts once it is active
                continue;
            }
            // Set before the call, because Runs lets only started components receive updates.
            c->started_ = true;
            c->Start();
        }
        pending.clear();
    }

    // Calls `call` on every component of `list` that runs, in order; components added meanwhile
    // wait for the next pass. Those that turned out not to override the callback leave the list.
    // A callback may add to the list (reallocating it) or, switching scenes, shrink it: the list is
    // read again only after a call.
    template <bool Component::*Skips, class Call>
    void Dispatch(std::vector<std::shared_ptr<Component>>& list, Call call) {
        // The length is fixed here, so additions wait. It can only shrink below, when a callback
        // has made the list shorter.
        size_t n = list.size();
        if (n == 0) return;
        const std::shared_ptr<Component>* items = list.data();
        bool prune = false;
        for (size_t i = 0; i < n; ++i) {
            Component* c = items[i].get();
            if (!Runs(c)) continue;
            call(c);
            prune |= c->*Skips;
            items = list.data();
            n = std::min(n, list.size());
        }
        // Pruning waits until the walk is over, as erasing earlier would shift the entries still
        // to come.
        if (prune) std::erase_if(list, [](const std::shared_ptr<Component>& c) { return c.get()->*Skips; });
    }

    void RunFixed() {
        // While this is set, Time::deltaTime answers with the fixed step instead of the frame's
        // time.
        inFixed = true;
        Dispatch<&Component::noFixedUpdate_>(fixedList, [](Component* c) { c->FixedUpdate(); });
        inFixed = false;
        ++fixedTicks;
    }

    void RunUpdate() { Dispatch<&Component::noUpdate_>(updateList, [](Component* c) { c->Update(); }); }

    void RunLateUpdate() {
        Dispatch<&Component::noLateUpdate_>(lateList, [](Component* c) { c->LateUpdate(); });
    }

    void RunRoutines() {
        // Coroutines started by a step lie beyond n and first run in the next frame.
        size_t n = routines.size();
        for (size_t i = 0; i < n; ++i) {
            // The step may start routines and so grow the vector: index, never hold a reference.
            if (routines[i].done) continue;
            // A coroutine ends with its component.
            if (routines[i].owner.expired() || routines[i].comp->destroyed_) {
                routines[i].done = true;
                continue;
            }
            // On an inactive object a coroutine pauses and goes on once the object is active
            // again.
            if (!routines[i].comp->gameObject()->activeInHierarchy()) continue;
            // Moved out (no copy, no allocation) since the step may grow the vector.
            std::function<bool()> step = std::move(routines[i].step);
            bool more = step();
            routines[i].step = std::move(step);
            // Only ever sets the flag, so a step that calls StopAllCoroutines stays stopped even
            // if it returns true.
            if (!more) routines[i].done = true;
        }
        std::erase_if(routines, [](const Routine& r) { return r.done; });
    }

    void AdvanceAsync() {
        if (!loadingOp) return;
        auto op = loadingOp;  // a step may start or replace loads
        // A load that is ready to go live needs no further step.
        if (!op || op->isDone || op == activatingOp) return;
        RunLoadStep(*op);
        // The final step and the activation can fall in the same frame, as EndOfFrame follows.
        // Without permission to activate, the load stays at 0.9 and is asked again each frame.
        if (op->build_ && op->build_->next >= op->build_->steps.steps_.size() && op->allowSceneActivation)
            activatingOp = op;
    }

    void EndOfFrame() {
        // Runs first, so that objects queued this frame are gone before a scene change.
        ProcessDestroys();
        if (hasPendingScene) {
            // The flag is cleared and the name copied before the switch, since an Awake in the new
            // scene may ask for another change; that one waits for the next frame.
            hasPendingScene = false;
            std::string name = pendingScene;
            SwitchScene(name);
        } else if (activatingOp) {
            auto op = activatingOp;
            activatingOp.reset();
            if (op->build_) Activate(*op);
        }
    }

    // Inlined into Engine::Frame: one call a frame, not two.
    [[gnu::always_inline]] int Frame(double dt) {
        ++frames;
        frameDt = dt;
        gameTime += dt;
        // Comes before the ticks and updates, so a component's Start precedes its first
        // FixedUpdate and Update.
        if (!notStarted.empty()) RunStarts();
        accumulator += dt;
        // The tolerance keeps 3 frames of 1/60 s exactly one tick of 0.05 s despite rounding.
        int ticks = 0;
        // With a step of 0.02 s and frames of 1/60 s, the first frame has 0.0167 and runs no tick;
        // the second has 0.0333, runs one and keeps 0.0133. A long frame runs several ticks.
        while (accumulator + 1e-9 >= fixedStep) {
            accumulator -= fixedStep;
            RunFixed();
            ++ticks;
        }
        RunUpdate();
        // Advert events arrive here, on the main thread, between updates.
        Ads::Pump(static_cast<float>(dt));
        if (!routines.empty()) RunRoutines();
        RunLateUpdate();
        if (loadingOp) AdvanceAsync();
        EndOfFrame();
        return ticks;
    }
};

// [SECTION] Object model
Transform* Component::transform() const { return gameObject_ ? gameObject_->transform() : nullptr; }

// Needs an attached component; unlike transform() it does not test for a missing object.
const std::string& Component::name() const { return gameObject_->name; }

bool Component::isActiveAndEnabled() const {
    return enabled && gameObject_ && !gameObject_->IsDestroyed() && gameObject_->activeInHierarchy();
}

void Component::StartCoroutine(std::function<bool()> step) {
    // Nothing runs here: the step is first called when RunRoutines comes to it, then once a frame
    // for as long as it returns true.
    EngineCore::I().routines.push_back({weak_from_this(), this, std::move(step)});
}

void Component::StopAllCoroutines() {
    // Marks instead of erasing, because a coroutine's own step may call this while RunRoutines is
    // walking the list.
    for (auto& r : EngineCore::I().routines)
        if (r.comp == this) r.done = true;
}

GameObject* GameObject::Create(const std::string& name) { return EngineCore::I().CreateObject(name); }

void GameObject::Attach(std::shared_ptr<Component> c) { EngineCore::I().Attach(this, std::move(c)); }

void GameObject::SetActive(bool active) {
    if (active == activeSelf_) return;
    activeSelf_ = active;
    RefreshActiveInHierarchy();
}

void GameObject::RefreshActiveInHierarchy() {
    const Transform* parent = transform_ ? transform_->parent_ : nullptr;
    // An object counts as active only if it and all its ancestors are. A child switched on under
    // an inactive parent stays inactive and appears with the parent, its own flag unchanged.
    const bool now = activeSelf_ && (!parent || parent->gameObject()->activeInHierarchy_);
    if (now == activeInHierarchy_) return;  // the subtree below already agrees
    activeInHierarchy_ = now;
    if (transform_)
        for (Transform* child : transform_->children_) child->gameObject()->RefreshActiveInHierarchy();
}

void Destroy(Object* obj) { EngineCore::I().RequestDestroy(obj); }

void DontDestroyOnLoad(GameObject* go) {
    if (!go) return;
    // Works on the root, so the whole tree around go is kept, not just go and its children.
    EngineCore::I().SetSceneRecursive(go->transform()->root(), kDontDestroyScene);
}

// Walks the live lists, so pred must not create objects or add components.
std::vector<Component*> FindComponentsMatching(const std::function<bool(Component*)>& pred,
                                               bool includeInactive) {
    std::vector<Component*> out;
    for (auto& go : EngineCore::I().objects) {
        if (go->IsDestroyed()) continue;
        if (!includeInactive && !go->activeInHierarchy()) continue;
        for (auto& c : go->components())
            if (!c->IsDestroyed() && pred(c.get())) out.push_back(c.get());
    }
    return out;
}

// Returns the live list itself: it can still hold destroyed components until the next Compact, and
// adding a component may reallocate it.
const std::vector<std::shared_ptr<Component>>& ComponentsOfKind(ComponentKind kind) {
    return EngineCore::I().byKind[static_cast<int>(kind)];
}

// Gives the first match in creation order; inactive objects are not found.
GameObject* FindGameObject(const std::string& name) {
    for (auto& go : EngineCore::I().objects)
        if (!go->IsDestroyed() && go->activeInHierarchy() && go->name == name) return go.get();
    return nullptr;
}

// [SECTION] Transform
void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_ || parent == this) return;
    // The world values are read before the link changes, as they could not be recovered
    // afterwards.
    Vec3 wp = position();
    Quat wr = rotation();
    Vec3 ws = lossyScale();
    if (parent_) {
        auto& ch = parent_->children_;
        ch.erase(std::remove(ch.begin(), ch.end(), this), ch.end());
    }
    parent_ = parent;
    if (parent) {
        // Room for a few children at the first, rather than growing one by one.
        if (parent->children_.capacity() == 0) parent->children_.reserve(4);
        parent->children_.push_back(this);
        // The subtree joins the parent's scene, including the kept-across-loads mark. Detaching to
        // no parent leaves the scene as it was.
        EngineCore::I().SetSceneRecursive(this, parent->gameObject()->sceneHandle());
    }
    // The new parent may be inactive, or the old one may have been.
    gameObject()->RefreshActiveInHierarchy();
    if (worldPositionStays) {
        SetPosition(wp);
        SetRotation(wr);
        Vec3 ps = parent ? parent->lossyScale() : Vec3(1.0f);
        // Divides out the new parent's scale: world scale 2 under a parent of scale 4 gives local
        // 0.5. On an axis where the parent's scale is 0 the world value is kept, to avoid dividing
        // by zero.
        localScale = Vec3(ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y,
                          ps.z != 0 ? ws.z / ps.z : ws.z);
    }
}

// Follows the path one child name at a time: "a/b" looks for a child a and then for b among its
// children. The first child of a matching name is taken, inactive ones included, and a missing
// part gives null.
Transform* Transform::Find(const std::string& path) const {
    const Transform* cur = this;
    size_t start = 0;
    while (cur && start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const Transform* next = nullptr;
        for (Transform* c : cur->children_)
            if (c->gameObject()->name == part) {
                next = c;
                break;
            }
        cur = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return const_cast<Transform*>(cur);
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

Mat4 Transform::localToWorldMatrix() const {
    // Read from right to left: a point is scaled, then rotated, then moved.
    Mat4 local = glm::translate(Mat4(1.0f), localPosition) * glm::mat4_cast(localRotation) *
                 glm::scale(Mat4(1.0f), localScale);
    return parent_ ? parent_->localToWorldMatrix() * local : local;
}

Mat4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

// Callable only with a parent, which is used unchecked; the same holds for ParentedRotation.
Vec3 Transform::ParentedPosition() const { return parent_->TransformPoint(localPosition); }

void Transform::SetPosition(Vec3 world) {
    localPosition = parent_ ? parent_->InverseTransformPoint(world) : world;
}

Quat Transform::ParentedRotation() const { return parent_->rotation() * localRotation; }

void Transform::SetRotation(Quat world) {
    // Takes the parent's turn out of the world rotation. Normalising keeps rounding errors from
    // building up over repeated calls.
    localRotation = parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * world) : glm::normalize(world);
}

Vec3 Transform::eulerAngles() const { return Quaternion::ToEuler(rotation()); }
void Transform::SetEulerAngles(Vec3 d) { SetRotation(Quaternion::Euler(d)); }
Vec3 Transform::localEulerAngles() const { return Quaternion::ToEuler(localRotation); }
void Transform::SetLocalEulerAngles(Vec3 d) { localRotation = Quaternion::Euler(d); }

// Multiplies the scales axis by axis and ignores rotations, so it is only approximate under a
// rotated parent with uneven scale.
Vec3 Transform::lossyScale() const { return parent_ ? parent_->lossyScale() * localScale : localScale; }

Vec3 Transform::forward() const { return rotation() * Vector3::forward; }
Vec3 Transform::right() const { return rotation() * Vector3::right; }
Vec3 Transform::up() const { return rotation() * Vector3::up; }

void Transform::SetForward(Vec3 dir) { SetRotation(Quaternion::LookRotation(dir, Vector3::up)); }

void Transform::LookAt(Vec3 target, Vec3 worldUp) {
    // The target is a point in world space, not a direction.
    SetRotation(Quaternion::LookRotation(target - position(), worldUp));
}

// Multiplied on the right, so the turn is about the object's own axes.
void Transform::Rotate(Vec3 e) { localRotation = glm::normalize(localRotation * Quaternion::Euler(e)); }

// The 1 in the fourth component makes the translation count; directions below use the rotation
// alone and so keep their length.
Vec3 Transform::TransformPoint(Vec3 p) const { return Vec3(localToWorldMatrix() * Vec4(p, 1.0f)); }
Vec3 Transform::InverseTransformPoint(Vec3 w) const { return Vec3(worldToLocalMatrix() * Vec4(w, 1.0f)); }
Vec3 Transform::TransformDirection(Vec3 d) const { return rotation() * d; }
Vec3 Transform::InverseTransformDirection(Vec3 d) const { return glm::inverse(rotation()) * d; }

// [SECTION] Engine, Time
void Engine::Reset() { EngineCore::I().Reset(); }
int Engine::Frame(double dt) { return EngineCore::I().Frame(dt); }
void Engine::SetDeterministic(bool on) { EngineCore::I().deterministic = on; }
bool Engine::IsDeterministic() { return EngineCore::I().deterministic; }

void Engine::Shutdown() {
    auto& core = EngineCore::I();
    // Every woken component hears of the quit before the first object is destroyed.
    for (auto& c : core.LiveComponents())
        if (c->awoken_) c->OnApplicationQuit();
    std::vector<GameObject*> roots;
    // Takes in the objects kept across scene loads, which a scene change would spare.
    for (auto& go : core.objects)
        if (!go->IsDestroyed() && go->transform()->parent() == nullptr) roots.push_back(go.get());
    for (GameObject* go : roots) core.DestroyObjectNow(go);
    core.ProcessDestroys();
}

void Engine::Pause(bool paused) {
    for (auto& c : EngineCore::I().LiveComponents()) c->OnApplicationPause(paused);
}

void Engine::RequestQuit() { EngineCore::I().quitRequested = true; }
bool Engine::QuitRequested() { return EngineCore::I().quitRequested; }
// Counts destroyed objects too until Compact has removed them.
int Engine::ObjectCount() { return static_cast<int>(EngineCore::I().objects.size()); }

float Time::deltaTime() {
    auto& c = EngineCore::I();
    return static_cast<float>(c.inFixed ? c.fixedStep : c.frameDt);
}
float Time::fixedDeltaTime() { return static_cast<float>(EngineCore::I().fixedStep); }
void Time::SetFixedDeltaTime(double s) {
    // Zero or less is ignored, as the tick loop in Frame would never end with such a step.
    if (s > 0) EngineCore::I().fixedStep = s;
}
float Time::time() { return static_cast<float>(EngineCore::I().gameTime); }
float Time::realtimeSinceStartup() {
    auto& c = EngineCore::I();
    // Game time stands in for the clock here, so a repeated run sees the same values.
    if (c.deterministic) return static_cast<float>(c.gameTime);
    return static_cast<float>(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - c.startClock).count() * c.realtimeScale);
}
void Time::SetRealtimeScale(double k) {
    if (k > 0) EngineCore::I().realtimeScale = k;
}
int64_t Time::frameCount() { return EngineCore::I().frames; }
int64_t Time::fixedTickCount() { return EngineCore::I().fixedTicks; }

// [SECTION] Scenes
void SceneManager::RegisterScene(const std::string& name, Builder builder) {
    // The builder becomes a plan of one step, so even a background load builds this scene within a
    // single frame.
    EngineCore::I().scenes[name] = [b = std::move(builder)](SceneSteps& steps) { steps.Add(b); };
}

void SceneManager::RegisterSceneInSteps(const std::string& name, std::function<void(SceneSteps&)> plan) {
    EngineCore::I().scenes[name] = std::move(plan);
}
bool SceneManager::HasScene(const std::string& name) { return EngineCore::I().scenes.count(name) > 0; }

// Only notes the name; the switch, and the check that the scene exists, come in EndOfFrame. Of
// several calls in one frame the last wins.
void SceneManager::LoadScene(const std::string& name) {
    auto& c = EngineCore::I();
    c.ReplacePendingChange(name);
    c.pendingScene = name;
    c.hasPendingScene = true;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name) {
    return EngineCore::I().StartLoad(name);
}

void SceneManager::LoadSceneImmediate(const std::string& name) {
    auto& c = EngineCore::I();
    c.ReplacePendingChange(name);
    // Queued destroys are finished first, as the switch happens within this call and not at the
    // end of the frame.
    c.ProcessDestroys();
    c.SwitchScene(name);
}

Scene SceneManager::GetActiveScene() {
    auto& c = EngineCore::I();
    return Scene{c.activeScene, c.activeSceneName};
}


// [SECTION] Resources
void Resources::RegisterTemplate(const std::string& path, std::function<void(GameObject&)> build) {
    // The part after the last slash, so "a/b/Bike" gives "Bike"; a path without a slash is used
    // whole.
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    EngineCore::I().templates[path] = Template{path, name, std::move(build)};
}

const Template* Resources::Load(const std::string& path) {
    auto& t = EngineCore::I().templates;
    auto it = t.find(path);
    if (it == t.end()) {
        Log::Warning("Resource not found: " + path);
        return nullptr;
    }
    // Points into the map: registering the same path again changes what it points to, and Reset
    // makes it invalid.
    return &it->second;
}

void Resources::RegisterMaterial(const std::string& path, std::shared_ptr<Material> m) {
    EngineCore::I().materials[path] = std::move(m);
}

std::shared_ptr<Material> Resources::LoadMaterial(const std::string& path) {
    auto& m = EngineCore::I().materials;
    auto it = m.find(path);
    if (it == m.end()) {
        Log::Warning("Resource not found: " + path);
        return nullptr;
    }
    return it->second;
}

GameObject* Instantiate(const Template* tpl) {
    if (!tpl) return nullptr;
    auto& c = EngineCore::I();
    // The template's components wake only after its build is complete, so an Awake can rely on
    // parts added later in the build.
    c.BeginDeferAwake();
    GameObject* root = c.CreateObject(tpl->name + "(Clone)");
    if (tpl->build) tpl->build(*root);
    c.EndDeferAwake();
    return root;
}

GameObject* Instantiate(const Template* tpl, Transform* parent) {
    GameObject* go = Instantiate(tpl);
    // With false, the local position, rotation and scale from the template are kept and now count
    // relative to the parent.
    if (go && parent) go->transform()->SetParent(parent, false);
    return go;
}

GameObject* Instantiate(const Template* tpl, Vec3 position, Quat rotation) {
    GameObject* go = Instantiate(tpl);
    if (go) {
        // Outside an enclosing build the Awakes have already run, so they saw the template's own
        // position and not this one.
        go->transform()->SetPosition(position);
        go->transform()->SetRotation(rotation);
    }
    return go;
}

}  // namespace eng
