// KZRAPI: the queue of requests to the game server (one in flight at a time) and its pump.
#pragma once

#include <deque>
#include <string>

#include "platform/Object.h"

class KZRAPI : public eng::Component {
public:
    std::string srvurl;               // base address, ends in "kzrapi/v1/"
    std::deque<std::string> wReqs;    // waiting request URLs, first in first out
    bool identified_on_server = false;
    bool WaitingRequest = false;

    // Appends a complete URL (srvurl + "JSON/" + name + "/" + arguments); sent later.
    void AddRequest(const std::string& reqUrl);

    // A text argument as one path segment: every byte outside the unreserved set is
    // percent-encoded, and "." and ".." too, which HTTP clients would otherwise drop.
    static std::string Segment(const std::string& text);

    void Awake() override;
};
