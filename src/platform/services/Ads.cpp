// The stand-in advertising package.
#include "platform/services/Ads.h"

#include <algorithm>

namespace eng {
namespace {
bool g_adsInit = false;
std::vector<InterstitialAd*> g_ads;

// Runs a copy of the handler list: a handler may add handlers to the advert it was called for.
template <class Handlers, class... Args>
void Fire(const Handlers& handlers, Args&&... args) {
    auto copy = handlers;
    for (auto& f : copy) f(args...);
}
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
    Fire(OnAdOpening, this);
}

void InterstitialAd::Destroy() {
    destroyed_ = true;
    loading_ = showing_ = loaded_ = false;
}

void InterstitialAd::Tick(float dt) {
    if (destroyed_) return;
    if (loading_) {
        timer_ -= dt;
        if (timer_ <= 0.0f) {
            loading_ = false;
            if (failLoads) {
                Fire(OnAdFailedToLoad, this, AdFailedToLoadEventArgs{"No fill: network unavailable"});
            } else {
                loaded_ = true;
                Fire(OnAdLoaded, this);
            }
        }
    } else if (showing_) {
        timer_ -= dt;
        if (timer_ <= 0.0f) {
            showing_ = false;
            Fire(OnAdClosed, this);
        }
    }
}

void Ads::Initialize(std::function<void()> onComplete) {
    g_adsInit = true;
    if (onComplete) onComplete();
}
bool Ads::initialized() { return g_adsInit; }

void Ads::Pump(float dt) {
    auto copy = g_ads;  // a handler may destroy or create adverts
    for (InterstitialAd* ad : copy)
        if (std::find(g_ads.begin(), g_ads.end(), ad) != g_ads.end()) ad->Tick(dt);
}

void Ads::Register(InterstitialAd* ad) { g_ads.push_back(ad); }
void Ads::Unregister(InterstitialAd* ad) { std::erase(g_ads, ad); }
void Ads::Reset() {
    g_adsInit = false;
    InterstitialAd::loadSeconds = 1.0f;
    InterstitialAd::showSeconds = 3.0f;
    InterstitialAd::failLoads = false;
}

}  // namespace eng
