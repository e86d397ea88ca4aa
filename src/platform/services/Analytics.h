// Analytics client: design events (a name and a number) appended as JSON lines to
// analytics.jsonl in the data folder (a short append on the caller's thread; events are rare).
// Reports nothing back.
#pragma once

#include <string>
#include <vector>

namespace eng {

class Analytics {
public:
    static void Initialize();
    static bool initialized();
    static void NewDesignEvent(const std::string& name, float value);
    // Events sent in this run (tests read them).
    struct Event {
        std::string name;
        float value;
    };
    static const std::vector<Event>& Sent();
    static void Reset();
};

}  // namespace eng
