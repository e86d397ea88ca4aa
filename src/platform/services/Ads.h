// Advertising package interface: initialisation and interstitial adverts with their five events.
// The stand-in here "loads" after a delay and, once shown, puts a full-screen card over everything
// (object "AdCard", its close button "AdCard/B_Close") that closes when the button is pressed or
// after its shown time. Events are delivered on the main thread, from the frame pump (Ads::Pump) or
// the button, never from another thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"

namespace eng {

struct Settings;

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

    // Stand-in behaviour: what a load does, seconds to load, seconds shown.
    enum class Fill {
        Loads,
        FailsToLoad,  // the failure event at once
        NoNetwork,    // never loads and reports nothing
    };
    static inline Fill fill = Fill::Loads;
    static inline float loadSeconds = 1.0f;
    static inline float showSeconds = 5.0f;

    // Advances timers and fires due events.
    void Tick(float dt);
    // The close button: the card goes and the closed event fires.
    void Close();

private:
    void ShowCard();
    void HideCard();

    std::string unit_;
    Ref<GameObject> card_;
    bool loading_ = false, loaded_ = false, showing_ = false, destroyed_ = false;
    float timer_ = 0.0f;
};

class Ads {
public:
    static void Initialize(std::function<void()> onComplete);
    // The stand-in's behaviour from the settings (ad_fill, ad_load_seconds, ad_show_seconds).
    static void Configure(const Settings& settings);
    static bool initialized();
    // Once per frame: advances every live advert. Most frames have none, and cost a test.
    static void Pump(float dt) {
        if (liveAdverts_ > 0) PumpAll(dt);
    }
    static void Register(InterstitialAd* ad);
    static void Unregister(InterstitialAd* ad);
    static void Reset();

private:
    static void PumpAll(float dt);
    static inline size_t liveAdverts_ = 0;
};

}  // namespace eng
