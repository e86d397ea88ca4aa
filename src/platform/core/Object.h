// Scene objects, components and transforms, and Ref<T>: a handle that reads as empty once its
// object has been destroyed, as fields referring to scene content must.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/MathUtil.h"

namespace eng {

class GameObject;
class Component;
class Transform;
class EngineCore;

// [SECTION] Object: anything that can be destroyed (scene objects and components).
class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { destroyCount_.fetch_add(1, std::memory_order_relaxed); }

    // Objects destroyed or released so far. While it stands still, a pointer a Ref gave stays
    // valid, so a hot loop may keep one instead of asking the Ref every time.
    static std::uint64_t DestroyCount() { return destroyCount_.load(std::memory_order_relaxed); }

    // True once the deferred destroy has run; the object is then gone for every Ref.
    bool IsDestroyed() const { return destroyed_; }
    // True between Destroy() and the end of the frame.
    bool IsDestroyPending() const { return destroyPending_; }
    int GetInstanceID() const { return instanceId_; }

private:
    friend class EngineCore;
    friend class GameObject;
    bool destroyed_ = false;
    bool destroyPending_ = false;
    int instanceId_ = 0;
    static inline std::atomic<std::uint64_t> destroyCount_{0};
};

// Handle to an Object that reads as empty once the object is destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) { Assign(p); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) {
        Assign(o.get());
    }
    Ref& operator=(T* p) {
        Assign(p);
        return *this;
    }
    Ref& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    T* get() const {
        if (!p_ || life_.expired()) return nullptr;
        return static_cast<const Object*>(p_)->IsDestroyed() ? nullptr : p_;
    }
    // The object as assigned, alive or not: only to tell which object a kept pointer came from.
    const T* assigned() const { return p_; }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    operator T*() const { return get(); }
    void reset() {
        p_ = nullptr;
        life_.reset();
    }

private:
    void Assign(T* p) {
        p_ = p;
        if (p)
            life_ = static_cast<Object*>(p)->weak_from_this();
        else
            life_.reset();
    }
    T* p_ = nullptr;
    std::weak_ptr<Object> life_;
};

// [SECTION] Component: behaviour attached to a scene object.
//
// Lifecycle: Awake() when added (for scene and template content, once the whole scene or template
// has been built); Start() at the beginning of the next frame, before the first FixedUpdate/Update;
// FixedUpdate() every fixed tick; Update() and LateUpdate() every frame while active and enabled;
// OnDestroy() when the deferred destroy runs.
class Component : public Object {
public:
    GameObject* gameObject() const { return gameObject_; }
    Transform* transform() const;
    const std::string& name() const;
    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;

    bool enabled = true;
    bool isActiveAndEnabled() const;

    // The engine calls each of these only on components that override it: the base versions mark
    // the component so that the dispatch drops it from that callback's list.
    virtual void Awake() {}
    virtual void Start() {}
    virtual void Update() { noUpdate_ = true; }
    virtual void FixedUpdate() { noFixedUpdate_ = true; }
    virtual void LateUpdate() { noLateUpdate_ = true; }
    virtual void OnDestroy() {}
    virtual void OnApplicationQuit() {}
    virtual void OnApplicationPause(bool /*paused*/) {}

    // A step-wise routine resumed once per frame after Update, while it returns true and this
    // component lives and is active.
    void StartCoroutine(std::function<bool()> step);
    void StopAllCoroutines();

protected:
    // Pure data components (meshes, widgets, transforms) skip the per-frame dispatch.
    bool receivesCallbacks_ = true;
    // For an override with nothing left to do for the rest of the session (look-only work where
    // nothing draws, a one-off that is done): the component leaves that callback's dispatch for good,
    // as one that does not override it does.
    void StopUpdates() { noUpdate_ = true; }
    void StopFixedUpdates() { noFixedUpdate_ = true; }
    void StopLateUpdates() { noLateUpdate_ = true; }
    // The ComponentKind list the engine keeps this component in, as an index; -1: none. Answered by
    // the kinds themselves, so that adding a component costs no chain of casts.
    virtual int KindIndex() const { return -1; }

private:
    friend class EngineCore;
    friend class Engine;
    friend class GameObject;
    GameObject* gameObject_ = nullptr;
    bool awoken_ = false;
    bool started_ = false;
    bool noUpdate_ = false;
    bool noFixedUpdate_ = false;
    bool noLateUpdate_ = false;
};

// [SECTION] Transform: position, rotation and scale relative to the parent.
class Transform final : public Component {
public:
    Transform() { receivesCallbacks_ = false; }

    Vec3 localPosition{0.0f};
    Quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vec3 localScale{1.0f};

    Transform* parent() const { return parent_; }
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const { return children_[index]; }
    const std::vector<Transform*>& children() const { return children_; }
    // Direct child by name, or a path "a/b/c" of children.
    Transform* Find(const std::string& path) const;
    Transform* root();

    // A root's world pose is its local one: answered here, without a call.
    Vec3 position() const { return parent_ ? ParentedPosition() : localPosition; }
    void SetPosition(Vec3 world);
    Quat rotation() const { return parent_ ? ParentedRotation() : localRotation; }
    void SetRotation(Quat world);
    Vec3 eulerAngles() const;
    void SetEulerAngles(Vec3 degrees);
    Vec3 localEulerAngles() const;
    void SetLocalEulerAngles(Vec3 degrees);
    Vec3 lossyScale() const;

    Vec3 forward() const;
    Vec3 right() const;
    Vec3 up() const;
    // Turns so that forward points along `dir` (world up as hint).
    void SetForward(Vec3 dir);
    void LookAt(Vec3 worldTarget, Vec3 worldUp = Vector3::up);
    void Translate(Vec3 worldDelta) { SetPosition(position() + worldDelta); }
    void Rotate(Vec3 eulerDegrees);  // about the local axes

    Mat4 localToWorldMatrix() const;
    Mat4 worldToLocalMatrix() const;
    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;
    Vec3 TransformDirection(Vec3 local) const;
    Vec3 InverseTransformDirection(Vec3 world) const;

private:
    friend class EngineCore;
    friend class GameObject;
    Vec3 ParentedPosition() const;
    Quat ParentedRotation() const;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
};

// [SECTION] GameObject: a named node of a scene with a transform and components.
class GameObject final : public Object {
public:
    // Creates a root object in the scene being built, else in the active scene.
    static GameObject* Create(const std::string& name = "New Game Object");

    std::string name;
    int layer = 0;  // 0..31, matched against cameras' culling masks

    Transform* transform() const { return transform_; }
    void SetActive(bool active);
    bool activeSelf() const { return activeSelf_; }
    // Kept up to date when this object, a parent or the parent link changes, so the per-frame
    // dispatch reads a flag instead of walking the parent chain.
    bool activeInHierarchy() const { return activeInHierarchy_; }
    int sceneHandle() const { return scene_; }

    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        auto c = std::make_shared<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        // A callback no class from Component down to T overrides is not dispatched to it at all
        // (&T::X is then Component's own member).
        using Callback = void (Component::*)();
        raw->noUpdate_ = raw->noUpdate_ || std::is_same_v<decltype(&T::Update), Callback>;
        raw->noFixedUpdate_ = raw->noFixedUpdate_ || std::is_same_v<decltype(&T::FixedUpdate), Callback>;
        raw->noLateUpdate_ = raw->noLateUpdate_ || std::is_same_v<decltype(&T::LateUpdate), Callback>;
        Attach(std::move(c));
        return raw;
    }
    template <class T>
    T* GetComponent() const {
        for (const auto& c : components_)
            if (!c->IsDestroyed())
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    // The same, appended to `out`: a caller that keeps the list reuses its storage.
    template <class T>
    void GetComponentsInChildren(bool includeInactive, std::vector<T*>& out) const;
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

private:
    friend class EngineCore;
    friend class Transform;
    void Attach(std::shared_ptr<Component> c);
    // Recomputes activeInHierarchy_ from the parent's and passes a change down the subtree.
    void RefreshActiveInHierarchy();
    std::vector<std::shared_ptr<Component>> components_;
    Transform* transform_ = nullptr;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    int scene_ = 0;
};

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (Transform* child : transform_->children())
        if (T* t = child->gameObject()->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    GetComponentsInChildren(includeInactive, out);
    return out;
}

template <class T>
void GameObject::GetComponentsInChildren(bool includeInactive, std::vector<T*>& out) const {
    if (!includeInactive && !activeInHierarchy()) return;
    for (const auto& c : components_)
        if (!c->IsDestroyed())
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (Transform* child : transform_->children()) child->gameObject()->GetComponentsInChildren(includeInactive, out);
}

template <class T>
T* Component::GetComponent() const {
    return gameObject_->GetComponent<T>();
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return gameObject_->GetComponentInChildren<T>(includeInactive);
}

// [SECTION] Object operations.

// Destroys a scene object (with its children) or a component at the end of the frame.
void Destroy(Object* obj);
// Keeps the root of this object's hierarchy across scene loads.
void DontDestroyOnLoad(GameObject* go);
// The platform's name of that mark, as it appears in log lines.
inline constexpr const char* kDontDestroyOnLoadName = "DontDestroyOnLoad";

// All live components of type T in the loaded scenes (active ones only unless asked).
std::vector<Component*> FindComponentsMatching(const std::function<bool(Component*)>& pred,
                                               bool includeInactive);
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
    std::vector<T*> out;
    for (Component* c : FindComponentsMatching(
             [](Component* c) { return dynamic_cast<T*>(c) != nullptr; }, includeInactive))
        out.push_back(static_cast<T*>(c));
    return out;
}
template <class T>
T* FindObjectOfType(bool includeInactive = false) {
    auto all = FindObjectsOfType<T>(includeInactive);
    return all.empty() ? nullptr : all.front();
}
// First active root or child object with this name, or nullptr.
GameObject* FindGameObject(const std::string& name);

// The kinds of component the drawing and mixing backends look at every frame. The engine keeps a
// list of each, in the order they were added and updated as they come and go, so that a frame
// walks only those instead of scanning the scene.
enum class ComponentKind { Camera, MeshRenderer, SkinnedMeshRenderer, LODGroup, Light, Animator, AudioSource, Canvas,
                           Selectable, Count };
// The live components of a kind, inactive and disabled ones included (callers test
// isActiveAndEnabled); a destroyed one reads IsDestroyed() until it leaves at the end of the frame.
const std::vector<std::shared_ptr<Component>>& ComponentsOfKind(ComponentKind kind);

}  // namespace eng
