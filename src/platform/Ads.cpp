// The stand-in advertising package.
#include "platform/Ads.h"

#include <algorithm>

namespace eng {
namespace {
// Imitates interstitial adverts with timers instead of a network. Each advert registers itself on
// construction, and Ads::Pump ticks the registered ones with the frame's time. LoadAd and Show
// start a countdown, and Tick ends it and calls the matching handlers.
bool g_adsInit = false;
std::vector<InterstitialAd*> g_ads;
std::function<void()> g_onInit;
}  // namespace

InterstitialAd::InterstitialAd(std::string adUnitId) : unit_(std::move(adUnitId)) { Ads::Register(this); }
InterstitialAd::~InterstitialAd() { Ads::Unregister(this); }

void InterstitialAd::LoadAd(const AdRequest&) {
    if (destroyed_ || loaded_) return;
    loading_ = true;
    timer_ = loadSeconds;
}

void InterstitialAd::Show() {
    if (destroyed_ || !loaded_ || showing_) return;
    showing_ = true;
    timer_ = showSeconds;
    auto h = OnAdOpening;
    // Walks a copy, so a handler may change the advert's handler list meanwhile.
    for (auto& f : h) f(this);
}

void InterstitialAd::Destroy() {
    destroyed_ = true;
    loading_ = showing_ = loaded_ = false;
}

void InterstitialAd::Tick(float dt) {
    if (destroyed_) return;
    if (loading_) {
        // One timer serves both phases, as loading is tested first. A load of 1 s ticked by 0.25 s
        // ends on the fourth tick.
        timer_ -= dt;
        if (timer_ <= 0.0f) {
            // Cleared before the handlers run, so a failure handler can ask for a new load at
            // once.
            loading_ = false;
            if (failLoads) {
                AdFailedToLoadEventArgs args{"No fill: network unavailable"};
                auto h = OnAdFailedToLoad;
                for (auto& f : h) f(this, args);
            } else {
                loaded_ = true;
                auto h = OnAdLoaded;
                for (auto& f : h) f(this);
            }
        }
    } else if (showing_) {
        timer_ -= dt;
        if (timer_ <= 0.0f) {
            showing_ = false;
            auto h = OnAdClosed;
            for (auto& f : h) f(this);
        }
    }
}

void Ads::Initialize(std::function<void()> onComplete) {
    // Set before the callback, which therefore already sees initialized() as true.
    g_adsInit = true;
    g_onInit = std::move(onComplete);
    if (g_onInit) g_onInit();
}
bool Ads::initialized() { return g_adsInit; }

void Ads::Pump(float dt) {
    auto copy = g_ads;  // a handler may destroy or create adverts
    // The copy may hold an advert that an earlier handler deleted; looking it up in the live list
    // avoids calling through a dead pointer.
    for (InterstitialAd* ad : copy)
        if (std::find(g_ads.begin(), g_ads.end(), ad) != g_ads.end()) ad->Tick(dt);
}

void Ads::Register(InterstitialAd* ad) { g_ads.push_back(ad); }
void Ads::Unregister(InterstitialAd* ad) { std::erase(g_ads, ad); }
void Ads::Reset() {
    g_adsInit = false;
    g_onInit = nullptr;
    InterstitialAd::loadSeconds = 1.0f;
    InterstitialAd::showSeconds = 3.0f;
    InterstitialAd::failLoads = false;
}

}  // namespace eng
