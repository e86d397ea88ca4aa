// Advertising package interface: initialisation and interstitial adverts with their five events.
// The stand-in here "loads" after a short delay and, once shown, closes by itself; events are
// delivered on the main thread from the frame pump (Ads::Pump), never from another thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace eng {

struct AdRequest {};

struct AdFailedToLoadEventArgs {
    std::string Message;
};

class InterstitialAd {
public:
    using Handler = std::function<void(InterstitialAd* sender)>;
    using FailHandler = std::function<void(InterstitialAd* sender, const AdFailedToLoadEventArgs&)>;

    explicit InterstitialAd(std::string adUnitId);
    ~InterstitialAd();

    std::vector<Handler> OnAdLoaded;
    std::vector<FailHandler> OnAdFailedToLoad;
    std::vector<Handler> OnAdOpening;
    std::vector<Handler> OnAdClosed;
    std::vector<Handler> OnAdLeavingApplication;

    void LoadAd(const AdRequest& request);
    bool IsLoaded() const { return loaded_; }
    void Show();
    void Destroy();
    bool destroyed() const { return destroyed_; }
    bool showing() const { return showing_; }
    const std::string& adUnitId() const { return unit_; }

    // Stand-in behaviour: seconds to load, seconds shown, and whether loading fails (no network).
    static inline float loadSeconds = 1.0f;
    static inline float showSeconds = 3.0f;
    static inline bool failLoads = false;

    // Advances timers and fires due events.
    void Tick(float dt);

private:
    std::string unit_;
    bool loading_ = false, loaded_ = false, showing_ = false, destroyed_ = false;
    float timer_ = 0.0f;
};

class Ads {
public:
    static void Initialize(std::function<void()> onComplete);
    static bool initialized();
    // Once per frame: advances every live advert.
    static void Pump(float dt);
    static void Register(InterstitialAd* ad);
    static void Unregister(InterstitialAd* ad);
    static void Reset();
};

}  // namespace eng
