// Singleton<T>: the one instance of a component type, found in the loaded scenes or created on
// first lookup and kept across scene loads.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/core/Object.h"

template <class T>
class Singleton : public eng::Component {
public:
    // The one T, created on demand; nullptr once the application started to quit. Once the
    // instance exists this is two flag tests and a load: no lock, no search, no allocation.
    static T* Instance() {
        if (applicationIsQuitting) {
            eng::Log::Warning(std::string("[Singleton] Instance '") + T::TypeName +
                              "' already destroyed on application quit. Won't create again - returning null.");
            return nullptr;
        }
        // A found instance is live memory until its destructor clears the pointer, so reading its
        // destroyed flag is safe; a destroyed one is looked up again as before.
        if (T* found = found_.load(std::memory_order_acquire); found && !found->IsDestroyed()) return found;
        // Re-entrant: creating T runs its Awake, which looks the instance up again.
        std::lock_guard<std::recursive_mutex> guard(_lock);
        if (!_instance) Locate();
        T* t = _instance.get();
        found_.store(t, std::memory_order_release);
        return t;
    }

    // Instance() with the found instance's test inline: for callers of every frame. Instance() itself
    // stays out of line, as inlined it weighs on the large functions that call it once.
    static T* InstanceInline() {
        if (!applicationIsQuitting)
            if (T* found = found_.load(std::memory_order_acquire); found && !found->IsDestroyed()) [[likely]]
                return found;
        return Instance();
    }

    ~Singleton() override { found_.store(nullptr, std::memory_order_release); }

    void OnDestroy() override {
        if (_instance) applicationIsQuitting = true;
    }

    // Tests start each case from a fresh type state.
    static void ResetStaticsForTests() {
        _instance.reset();
        found_.store(nullptr, std::memory_order_release);
        applicationIsQuitting = false;
    }

    static inline bool applicationIsQuitting = false;

private:
    static void Locate() {
        auto found = eng::FindObjectsOfType<T>();
        _instance = found.empty() ? nullptr : found.front();
        if (found.size() > 1) {
            eng::Log::Error(
                "[Singleton] Something went really wrong  - there should never be more than 1 singleton! "
                "Reopening the scene might fix it.");
            return;
        }
        if (!_instance) {
            eng::GameObject* singleton = eng::GameObject::Create();
            T* created = singleton->AddComponent<T>();
            _instance = created;
            singleton->name = std::string("(singleton) ") + T::TypeName;
            eng::DontDestroyOnLoad(singleton);
            eng::Log::Info(std::string("[Singleton] An instance of ") + T::TypeName +
                           " is needed in the scene, so '" + singleton->name + "' was created with " +
                           eng::kDontDestroyOnLoadName + ".");
        } else {
            eng::Log::Info("[Singleton] Using instance already created: " + _instance->gameObject()->name);
        }
    }

    static inline eng::Ref<T> _instance;
    static inline std::atomic<T*> found_{nullptr};
    static inline std::recursive_mutex _lock;
};
