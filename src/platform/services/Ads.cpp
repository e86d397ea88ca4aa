// The stand-in advertising package: timed loads, the full-screen card and its close button.
#include "platform/services/Ads.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/io/Application.h"
#include "platform/ui/UI.h"

namespace eng {
namespace {
// Simulates interstitial adverts with a countdown and a UI card. Each advert adds itself to g_ads
// when constructed and leaves it when destroyed, and PumpAll ticks the ones on that list. LoadAd
// starts the countdown and Tick ends it in a loaded or failed event; Show then reuses the same
// timer_ for the time on screen. The card's button and the expired timer both end in Close.
// Loading and showing never overlap, because Show needs loaded_ and LoadAd refuses once it is set.
bool g_adsInit = false;
std::vector<InterstitialAd*> g_ads;

// Runs a copy of the handler list: a handler may add handlers to the advert it was called for.
template <class Handlers, class... Args>
void Fire(const Handlers& handlers, Args&&... args) {
    // The copy also outlives the advert, should a handler delete it. Arguments are passed on as
    // lvalues rather than forwarded, so one handler cannot leave a moved-from value for the next.
    auto copy = handlers;
    for (auto& f : copy) f(args...);
}

// Compares addresses only, so it may be asked about an advert that has already been deleted.
bool Alive(InterstitialAd* ad) { return std::find(g_ads.begin(), g_ads.end(), ad) != g_ads.end(); }

constexpr int kCardSortingOrder = 1000;  // above every canvas of the game

GameObject* Child(GameObject* parent, const char* name, Vec2 aMin, Vec2 aMax, Vec2 pos, Vec2 size) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    go->AddComponent<RectTransform>()->Set(aMin, aMax, pos, size);
    return go;
}

Image* Panel(GameObject* go, Color c, const char* sprite = "") {
    auto* img = go->AddComponent<Image>();
    img->color = c;
    img->sprite = sprite;
    return img;
}

Text* Label(GameObject* go, const std::string& text, int size, Color c, bool bold) {
    auto* t = go->AddComponent<Text>();
    t->text = text;
    t->fontSize = size;
    t->color = c;
    t->bold = bold;
    return t;
}
}  // namespace

InterstitialAd::InterstitialAd(std::string adUnitId) : unit_(std::move(adUnitId)) { Ads::Register(this); }
InterstitialAd::~InterstitialAd() {
    HideCard();
    Ads::Unregister(this);
}

void InterstitialAd::LoadAd(const AdRequest&) {
    if (destroyed_ || loaded_ || loading_) return;
    // Without a network the request never comes back.
    if (fill == Fill::NoNetwork) return;
    // Set only past the no-network return, so a later call can still start a load once the fill
    // has changed.
    loading_ = true;
    // A refusal comes back with the next frame.
    timer_ = fill == Fill::FailsToLoad ? 0.0f : loadSeconds;
}

void InterstitialAd::Show() {
    if (destroyed_ || !loaded_ || showing_) return;
    // Set before the handlers run, so a nested Show returns early and a nested Close takes effect.
    showing_ = true;
    timer_ = showSeconds;
    ShowCard();
    Fire(OnAdOpening, this);
}

void InterstitialAd::Close() {
    if (!showing_) return;
    // Cleared first, so the closed event fires once per showing even if a handler calls Close
    // again.
    showing_ = false;
    HideCard();
    Fire(OnAdClosed, this);
}

// Final for this advert: LoadAd, Show and Tick all return early afterwards. It takes the card down
// without firing the closed event, and the object stays in g_ads until its destructor runs.
void InterstitialAd::Destroy() {
    destroyed_ = true;
    loading_ = showing_ = loaded_ = false;
    HideCard();
}

void InterstitialAd::Tick(float dt) {
    if (destroyed_) return;
    if (loading_) {
        timer_ -= dt;
        // With loadSeconds 1.0 and steps of 0.25 the fourth tick reaches 0 and reports the load. A
        // refusal starts at 0, so its first tick reports it.
        if (timer_ <= 0.0f) {
            loading_ = false;
            if (fill == Fill::FailsToLoad) {
                Fire(OnAdFailedToLoad, this, AdFailedToLoadEventArgs{"No fill"});
                return;
            }
            loaded_ = true;
            // Fired last, with the state already updated, since a handler may show or delete this
            // advert.
            Fire(OnAdLoaded, this);
        }
    } else if (showing_) {
        timer_ -= dt;
        if (timer_ <= 0.0f) Close();
    }
}

// The card: a dark veil that takes every press, a drawn advert in the middle, the word
// "Advertisement" and a round close button in the top right corner. It outlives scene changes while
// it is shown.
void InterstitialAd::ShowCard() {
    HideCard();
    GameObject* root = GameObject::Create("AdCard");
    auto* canvas = root->AddComponent<Canvas>();
    canvas->sortingOrder = kCardSortingOrder;
    root->AddComponent<RectTransform>();
    DontDestroyOnLoad(root);
    Panel(Child(root, "Veil", {0, 0}, {1, 1}, {0, 0}, {0, 0}), Color(0.05f, 0.06f, 0.09f, 0.96f));

    GameObject* card = Child(root, "Card", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {900, 1300});
    Panel(card, Color(0.97f, 0.95f, 0.9f, 1.0f));
    Panel(Child(card, "Banner", {0, 1}, {1, 1}, {0, -120}, {0, 240}), Color(0.93f, 0.36f, 0.18f, 1.0f));
    Label(Child(card, "T_Advertisement", {0, 1}, {1, 1}, {0, -120}, {-60, 200}), "Advertisement", 84,
          Color::white(), true);
    // A small drawn scene: a sun over two hills and a wheel.
    Panel(Child(card, "Sun", {0.5f, 0.5f}, {0.5f, 0.5f}, {190, 160}, {180, 180}), Color(1.0f, 0.78f, 0.2f, 1.0f),
          "round");
    Panel(Child(card, "HillBack", {0.5f, 0.5f}, {0.5f, 0.5f}, {-120, -60}, {620, 420}),
          Color(0.36f, 0.62f, 0.38f, 1.0f), "triangle");
    Panel(Child(card, "HillFront", {0.5f, 0.5f}, {0.5f, 0.5f}, {150, -120}, {560, 300}),
          Color(0.22f, 0.47f, 0.3f, 1.0f), "triangle");
    Panel(Child(card, "Wheel", {0.5f, 0.5f}, {0.5f, 0.5f}, {-180, -300}, {220, 220}),
          Color(0.15f, 0.15f, 0.18f, 1.0f), "ring");
    Panel(Child(card, "Wheel2", {0.5f, 0.5f}, {0.5f, 0.5f}, {180, -300}, {220, 220}),
          Color(0.15f, 0.15f, 0.18f, 1.0f), "ring");
    Label(Child(card, "T_Message", {0, 0}, {1, 0}, {0, 130}, {-80, 160}), "Your game goes on after this.", 48,
          Color(0.25f, 0.25f, 0.3f, 1.0f), false);

    GameObject* close = Child(root, "B_Close", {1, 1}, {1, 1}, {-110, -110}, {140, 140});
    auto* img = Panel(close, Color(0.95f, 0.95f, 0.95f, 1.0f), "round");
    auto* button = close->AddComponent<Button>();
    button->targetGraphic = img;
    Label(Child(close, "T_Close", {0, 0}, {1, 1}, {0, 0}, {0, 0}), "X", 72, Color(0.1f, 0.1f, 0.12f, 1.0f), true);
    InterstitialAd* self = this;
    // The button holds a plain pointer, so the advert is looked up in g_ads before it is used.
    button->onClick.AddListener([self] {
        if (Alive(self)) self->Close();
    });
    card_ = root;
}

void InterstitialAd::HideCard() {
    // Qualified because the member Destroy would otherwise hide the engine's function. Clearing
    // the reference lets Close, Destroy and the destructor each call this in turn.
    if (card_) eng::Destroy(card_.get());
    card_.reset();
}

void Ads::Initialize(std::function<void()> onComplete) {
    // Set before the callback, which runs inside this call and already sees initialized() as true.
    g_adsInit = true;
    if (onComplete) onComplete();
}
bool Ads::initialized() { return g_adsInit; }

void Ads::Configure(const Settings& s) {
    // Any unrecognised text means Loads. These values are shared by all adverts; a countdown
    // already running keeps its remaining time.
    InterstitialAd::fill = s.adFill == "fails_to_load" ? InterstitialAd::Fill::FailsToLoad
                           : s.adFill == "no_network"  ? InterstitialAd::Fill::NoNetwork
                                                       : InterstitialAd::Fill::Loads;
    InterstitialAd::loadSeconds = static_cast<float>(s.adLoadSeconds);
    InterstitialAd::showSeconds = static_cast<float>(s.adShowSeconds);
}

void Ads::PumpAll(float dt) {
    auto copy = g_ads;  // a handler may destroy or create adverts
    // Alive is tested before each tick because an earlier handler may have deleted a later entry.
    // Adverts created meanwhile get their first tick on the next pump.
    for (InterstitialAd* ad : copy)
        if (Alive(ad)) ad->Tick(dt);
}

void Ads::Register(InterstitialAd* ad) {
    g_ads.push_back(ad);
    // Must follow each change to g_ads: Pump skips PumpAll while this count is zero.
    liveAdverts_ = g_ads.size();
}
void Ads::Unregister(InterstitialAd* ad) {
    std::erase(g_ads, ad);
    liveAdverts_ = g_ads.size();
}
// Restores the defaults but leaves g_ads alone, as living adverts still have to unregister
// themselves.
void Ads::Reset() {
    g_adsInit = false;
    InterstitialAd::fill = InterstitialAd::Fill::Loads;
    InterstitialAd::loadSeconds = 1.0f;
    InterstitialAd::showSeconds = 5.0f;
}

}  // namespace eng
