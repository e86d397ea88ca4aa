// LoadTemp: the loading scene's controller. Every change of scene passes here; it clears what the
// last scene left in GameRoot, holds the first start until the server has confirmed this client's
// version, waits for a due advert (15 s at most), then goes to the menu or loads the race.
#pragma once

#include <string>

#include "platform/core/Object.h"
#include "platform/ui/UI.h"

class LoadTemp : public eng::Component {
public:
    eng::Ref<eng::Text> T_loading;
    eng::Ref<eng::GameObject> Logo;

    // The race's progress text: the word of key 2, a blank, the whole percent and " %".
    void updateLoading();
    // The advert wait's text: key 58, then "\n[", the seconds left rounded (two digits at least), "s]".
    static std::string AdWaitText(const std::string& blockedAd, float secondsLeft);
    // The same, written over `out` (whose storage a text shown every frame keeps).
    static void AdWaitText(const std::string& blockedAd, float secondsLeft, std::string& out);

    void Start() override;
    void Update() override;

private:
    // What T_loading shows, so that its text is looked up or formatted only when it changes.
    enum class Showing { Nothing, Key, Loading, AdWait };
    // True when `what` with `value` is on view already; else records it as the new one.
    bool Shows(Showing what, long value);
    // The text of `key`, or nothing for -1.
    void ShowKey(int key);

    Showing showing_ = Showing::Nothing;
    long shownValue_ = 0;     // the key, the whole percent or the whole seconds shown
    std::string blockedAd_;  // key 58's text, looked up once per advert wait
    bool MovedToNext = false;
    float timera = 1.0f;                // s before an advert may be shown
    bool tryingToLoadAd = false;        // an advert is due and has not been shown yet
    float tryingToLoadAdTimer = 15.0f;  // s left to wait for it
};
