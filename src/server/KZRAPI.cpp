// KZRAPI: the request queue, the pump and the transfer of one request.
#include "server/KZRAPI.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "platform/core/Engine.h"
#include "platform/io/Application.h"
#include "platform/io/Http.h"
#include "platform/io/Json.h"
#include "platform/io/Log.h"
#include "progression/Profile.h"

namespace {

// Which argument of each request is the user key (requests without one are absent).
struct KeyArgument {
    std::string_view request;
    size_t index;
};
constexpr KeyArgument kKeyArguments[] = {
    {"ReturningUser", 0},     {"scode", 0},
    {"UpgradePP", 3},         {"UpgradeskillwithCost", 1},
    {"Upgradeskill", 1},      {"UpgradeName", 1},
    {"updateBikeColor", 0},   {"getRacesLocalRecord", 0},
    {"localraceOverwLvl", 0}, {"championshiplocalupdate", 0},
    {"linkAccountEmail", 1},  {"connectTo", 1},
    {"resendEmail", 1},       {"checkLinkValidation", 0},
    {"cancelConnectTo", 0},   {"cancelEmailLinking", 0},
};

}  // namespace

void KZRAPI::Awake() {
    srvurl = eng::Settings::Get().serverBaseUrl;
    const std::string path = "kzrapi/v1/";
    if (!srvurl.ends_with(path))
        eng::Log::Warning("The server address " + srvurl + " does not end in " + path +
                          "; its requests will fail.");
}

void KZRAPI::AddRequest(const std::string& reqUrl) {
    wReqs.push_back(reqUrl);
}

std::string KZRAPI::Segment(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '~' || c == '.';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out == ".") return "%2E";
    if (out == "..") return "%2E%2E";
    return out;
}

std::string KZRAPI::Url(const std::string& name, std::initializer_list<std::string> args) const {
    std::string url = srvurl + "JSON/" + name + "/";
    bool first = true;
    for (const std::string& a : args) {
        if (!first) url += '/';
        url += Segment(a);
        first = false;
    }
    return url;
}

void KZRAPI::ResetIdentity() {
    GameRoot* root = GameRoot::Instance();
    if (!root || !root->PlayerProfile) return;
    Profile& p = *root->PlayerProfile;
    // Already waiting for a new user: a second reset would only send a second NewUser.
    if (!identified_on_server && p.UserKey.empty()) return;
    // The device's settings request is the one thing queued that is not the old account's: it stays, and
    // leaves with the new key.
    const std::string settings = srvurl + "JSON/scode/";
    const bool settingsQueued = std::any_of(wReqs.begin(), wReqs.end(),
                                            [&](const std::string& u) { return u.starts_with(settings); });
    wReqs.clear();
    if (settingsQueued) wReqs.push_back(Url("scode", {""}));
    p.UserKey.clear();
    identified_on_server = false;
    newUserAwaited_ = true;
    ++identity_;
    identifyBackoff_.Reset();
}

void KZRAPI::GiveQueuedRequestsTheKey(const std::string& key) {
    const std::string prefix = srvurl + "JSON/";
    for (std::string& url : wReqs) {
        if (!url.starts_with(prefix)) continue;
        std::vector<std::string> parts;
        for (size_t at = prefix.size();;) {
            size_t slash = url.find('/', at);
            parts.push_back(url.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
            if (slash == std::string::npos) break;
            at = slash + 1;
        }
        for (const KeyArgument& k : kKeyArguments) {
            if (parts[0] != k.request || parts.size() <= k.index + 1 || !parts[k.index + 1].empty()) continue;
            parts[k.index + 1] = Segment(key);
            url = prefix;
            for (size_t i = 0; i < parts.size(); ++i) url += (i ? "/" : "") + parts[i];
            break;
        }
    }
}

void KZRAPI::Update() {
    GameRoot* root = GameRoot::Instance();
    if (!queueStarted_) {
        queueStarted_ = true;
        // Nothing queues before the first frame, so this is the first request after identification.
        const std::string key = (root && root->PlayerProfile) ? root->PlayerProfile->UserKey : "";
        AddRequest(Url("scode", {key}));
    }
    if (!root || !root->initialized || WaitingRequest) return;
    if (!identified_on_server) {
        if (!identifyBackoff_.Ready(eng::Time::time())) return;
        const std::string& key = root->PlayerProfile->UserKey;
        GetRequest(key.empty() ? Url("NewUser", {}) : Url("ReturningUser", {key}));
        identifying_ = true;
        return;
    }
    if (!wReqs.empty()) {
        std::string uri = wReqs.front();
        wReqs.pop_front();
        GetRequest(uri);
    }
}

void KZRAPI::GetRequest(const std::string& uri) {
    // Set before the transfer starts: the only guard against a second request.
    WaitingRequest = true;
    inFlightIdentity_ = identity_;
    inFlight_ = eng::HttpRequest::Get(uri);
    eng::Ref<KZRAPI> self(this);
    StartCoroutine([self]() {
        if (!self || !self->inFlight_) return false;
        if (!self->inFlight_->isDone()) return true;
        self->FinishRequest();
        return false;
    });
}

namespace {

// The request's name: the path segment after "JSON/".
std::string RequestName(const std::string& uri, const std::string& srvurl) {
    size_t at = uri.find("JSON/", uri.starts_with(srvurl) ? srvurl.size() : 0);
    return at == std::string::npos ? uri : uri.substr(at + 5, uri.find('/', at + 5) - at - 5);
}

}  // namespace

void KZRAPI::FinishRequest() {
    std::shared_ptr<eng::HttpRequest> req = std::move(inFlight_);
    WaitingRequest = false;
    const bool identification = std::exchange(identifying_, false);
    GameRoot* root = GameRoot::Instance();
    Menu* menu = root ? root->GameMenu.get() : nullptr;
    const std::string name = RequestName(req->url(), srvurl);
    if (req->isNetworkError()) {
        if (menu) menu->NoNetwork();
        std::string line = name + ": Error: " + req->error();
        if (identification)
            line += "; next try in " +
                    std::to_string(std::lround(identifyBackoff_.Failed(eng::Time::time()))) + " s";
        eng::Log::Warning(line);
        return;
    }
    const long status = req->responseCode();
    // The server failed: nothing was saved, so the banner says so, as for no reply at all.
    if (status >= 500) {
        if (menu) menu->NoNetwork();
    } else if (menu) {
        menu->NetworkOn();
    }
    if (inFlightIdentity_ != identity_) {
        eng::Log::Info("A reply for the account left behind is dropped");
        return;
    }
    const unsigned identityBefore = identity_;
    HandleReply(eng::Json::Parse(req->text()));
    if (!identification) {
        if (status >= 500) eng::Log::Warning(name + ": HTTP " + std::to_string(status));
        return;
    }
    if (identified_on_server) {
        identifyBackoff_.Reset();
    } else if (identity_ == identityBefore) {
        // Answered without identifying (a server error, too many requests, a reply it cannot use): wait,
        // as long as the server asks if it does. A sign-out instead asks for the new user at once.
        const double wait = identifyBackoff_.Failed(eng::Time::time(), double(req->retryAfterSeconds()));
        eng::Log::Warning(name + ": HTTP " + std::to_string(status) + " without identifying; next try in " +
                          std::to_string(std::lround(wait)) + " s");
    }
}

void KZRAPI::OnDestroy() {
    inFlight_.reset();
    WaitingRequest = false;
}
