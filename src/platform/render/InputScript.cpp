// Input scripts: parsing, object lookup by path, and the step player.
#include "platform/render/InputScript.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/core/Engine.h"
#include "platform/render/Backend.h"
#include "platform/ui/UI.h"

namespace eng::render {

namespace {

// Plays scripted input against the running game. ParseInputScript turns each line of text into a
// ScriptStep and checks its arguments, so a bad script fails before anything is played.
// InputScript::Update then runs steps until one has to wait for a later frame, and keeps the
// index, phase and start times of the current step between calls. Steps find their objects by
// path, take positions from the layout of the last Render() and queue synthetic events that the
// next PollEvents() delivers. The first failure is kept as text with the script's name and line,
// and ends the run.
SyntheticEvent Pointer(SyntheticEvent::Kind kind, Vec2 position) {
    SyntheticEvent e;
    e.kind = kind;
    e.position = position;
    return e;
}

// Used by wait, wait-scene, wait-hidden and wait-idle when they name no time-out; expect-text has
// a default of 0 instead.
constexpr double kDefaultTimeoutS = 10.0;
constexpr int kDragMoves = 8;  // pointer moves between press and release, one a frame

// Splits a line into words; "double quotes" keep blanks and take \n, \t, \" and \\.
bool Tokenize(const std::string& line, std::vector<std::string>& out, std::string& why) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) break;
        std::string tok;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash before any other character just yields that character, which covers
                // \" and \\. Outside quotes a backslash is an ordinary character.
                if (c == '\\' && i < line.size()) {
                    char e = line[i++];
                    tok += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    tok += c;
                }
            }
            if (!closed) {
                why = "a quoted text is not closed";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') tok += line[i++];
        }
        // Reached for "" too, which gives an empty word, so a script can expect an empty text.
        out.push_back(tok);
    }
    return true;
}

bool Number(const std::string& s, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(s.c_str(), &end);
    // The whole word must be a finite number: "5s" fails as strtod stops at the s, an empty word
    // as nothing was read, "inf" by isfinite and 1e999 by errno. The output is overwritten even
    // then.
    return errno == 0 && end && *end == '\0' && end != s.c_str() && std::isfinite(out);
}

bool KeyNamed(const std::string& name, KeyCode& k) {
    if (name == "escape") k = KeyCode::Escape;
    else if (name == "return" || name == "enter") k = KeyCode::Return;
    else if (name == "backspace") k = KeyCode::Backspace;
    else if (name == "tab") k = KeyCode::Tab;
    else return false;
    return true;
}

// Undoes what Tokenize does to quoted text, so a text shown by print or in a failure stays on one
// line and can be pasted into an expect-text step.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out;
}

std::string Seconds(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%g s", s);
    return b;
}

// Starts at the object itself, so a canvas counts as being under a canvas.
bool UnderCanvas(const GameObject* go) {
    for (Transform* t = go->transform(); t; t = t->parent())
        if (t->gameObject()->GetComponent<Canvas>()) return true;
    return false;
}

}  // namespace

// [SECTION] Parsing
bool ParseInputScript(const std::string& source, const std::string& name, std::vector<ScriptStep>& steps,
                      std::string* error) {
    // On failure the steps before the bad line remain in the vector, so the result is usable only
    // when this returns true.
    steps.clear();
    std::istringstream in(source);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = name + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        // Counts blank and comment lines too, so that messages match the line numbers of an
        // editor.
        ++number;
        std::vector<std::string> w;
        std::string why;
        if (!Tokenize(line, w, why)) return fail(why);
        // A # starts a comment only at the start of the first word; further along it is part of an
        // argument.
        if (w.empty() || w[0][0] == '#') continue;
        ScriptStep s;
        s.line = number;
        s.source = line.substr(line.find_first_not_of(" \t"));
        while (!s.source.empty() && (s.source.back() == '\r' || s.source.back() == ' ')) s.source.pop_back();
        const std::string& op = w[0];
        const size_t n = w.size() - 1;
        // A wait's optional last word: its time-out in seconds.
        auto timeout = [&](size_t at) {
            // With fewer words than the time-out's position the default stands. Zero is accepted
            // and makes the wait fail at its first look if the condition does not hold yet.
            s.seconds = kDefaultTimeoutS;
            if (n < at) return true;
            return Number(w[at], s.seconds) && s.seconds >= 0;
        };
        using K = ScriptStep::Kind;
        if (op == "wait-scene" || op == "wait" || op == "wait-hidden") {
            if (n < 1 || n > 2) return fail(op + " needs a " + (op == "wait-scene" ? "scene" : "object") +
                                            " and an optional time-out");
            s.kind = op == "wait-scene" ? K::WaitScene : op == "wait" ? K::Wait : K::WaitHidden;
            s.target = w[1];
            if (!timeout(2)) return fail("the time-out must be a number of seconds");
        } else if (op == "wait-idle") {
            if (n > 1) return fail(op + " takes only an optional time-out");
            s.kind = K::WaitIdle;
            if (!timeout(1)) return fail("the time-out must be a number of seconds");
        } else if (op == "print") {
            if (n != 1) return fail(op + " needs one object");
            s.kind = K::Print;
            s.target = w[1];
        } else if (op == "click") {
            // An offset from the middle reaches what has no object of its own (a dropdown's open list).
            double dx = 0, dy = 0;
            if (n == 4) {
                if (!Number(w[2], dx) || !Number(w[3], dy) || (w[4] != "px" && w[4] != "ref"))
                    return fail("click needs an object and optionally DX DY and the unit px or ref");
            } else if (n != 1) {
                return fail(op + " needs one object");
            }
            s.kind = K::Click;
            s.target = w[1];
            s.vector = Vec2(static_cast<float>(dx), static_cast<float>(dy));
            s.referencePixels = n == 4 && w[4] == "ref";
        } else if (op == "drag") {
            double dx = 0, dy = 0;
            if (n != 4 || !Number(w[2], dx) || !Number(w[3], dy) || (w[4] != "px" && w[4] != "ref"))
                return fail("drag needs an object, DX DY and the unit px or ref");
            s.kind = K::Drag;
            s.target = w[1];
            s.vector = Vec2(static_cast<float>(dx), static_cast<float>(dy));
            s.referencePixels = w[4] == "ref";
        } else if (op == "type") {
            if (n != 1) return fail("type needs one text (quote it when it has blanks)");
            s.kind = K::Type;
            s.target = w[1];
        } else if (op == "key") {
            if (n != 1 || !KeyNamed(w[1], s.key)) return fail("key needs escape, return, backspace or tab");
            s.kind = K::Key;
            s.target = w[1];
        } else if (op == "sleep") {
            if (n != 1 || !Number(w[1], s.seconds) || s.seconds < 0)
                return fail("sleep needs a number of seconds");
            s.kind = K::Sleep;
        } else if (op == "screenshot") {
            if (n != 1) return fail("screenshot needs a file name");
            s.kind = K::Screenshot;
            s.target = w[1];
        } else if (op == "expect-text") {
            if (n < 2 || n > 3) return fail("expect-text needs an object, a text and an optional time-out");
            s.kind = K::ExpectText;
            s.target = w[1];
            s.text = w[2];
            // Without a time-out the text is compared just once, at the first look.
            s.seconds = 0;
            if (n == 3 && (!Number(w[3], s.seconds) || s.seconds < 0))
                return fail("the time-out must be a number of seconds");
        } else if (op == "quit") {
            if (n != 0) return fail("quit takes nothing");
            s.kind = K::Quit;
        } else {
            return fail("unknown step '" + op + "'");
        }
        steps.push_back(std::move(s));
    }
    return true;
}

// [SECTION] Objects
GameObject* FindByPath(const std::string& path) {
    // "Canvas/Menu/Play" splits into the root name "Canvas" and the rest "Menu/Play"; a path
    // without a slash means the root itself.
    size_t slash = path.find('/');
    std::string first = path.substr(0, slash);
    std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    auto roots = FindComponentsMatching(
        [&](Component* c) {
            auto* t = dynamic_cast<Transform*>(c);
            return t && !t->parent() && t->gameObject()->name == first;
        },
        true);
    // Several roots can share a name. The first match that is active wins, and an inactive one is
    // returned only when there is no active one, so callers must check for themselves.
    GameObject* inactive = nullptr;
    for (Component* c : roots) {
        auto* t = static_cast<Transform*>(c);
        Transform* found = rest.empty() ? t : t->Find(rest);
        if (!found) continue;
        if (found->gameObject()->activeInHierarchy()) return found->gameObject();
        if (!inactive) inactive = found->gameObject();
    }
    return inactive;
}

// Searches depth first, so a button yields its label. An input field is asked before its children,
// as what was typed counts and not the first text object below it. Active state is not looked at,
// and the output is left alone when nothing is found.
bool TextOf(const GameObject* go, std::string& out) {
    if (!go) return false;
    if (auto* t = go->GetComponent<Text>()) {
        out = t->text;
        return true;
    }
    if (auto* f = go->GetComponent<InputField>()) {
        out = f->text();
        return true;
    }
    Transform* tr = go->transform();
    for (int i = 0; i < tr->childCount(); ++i)
        if (TextOf(tr->GetChild(i)->gameObject(), out)) return true;
    return false;
}

// [SECTION] Player
bool InputScript::Load(const std::string& path, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error) *error = path + ": cannot be read";
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    // Parsed into a local list so that a script that fails to parse leaves the player with the one
    // it had.
    std::vector<ScriptStep> steps;
    if (!ParseInputScript(ss.str(), path, steps, error)) return false;
    SetSteps(std::move(steps), path);
    return true;
}

void InputScript::SetSteps(std::vector<ScriptStep> steps, std::string name) {
    steps_ = std::move(steps);
    name_ = std::move(name);
    index_ = 0;
    begun_ = false;
    failure_.clear();
}

InputScript::State InputScript::Update() {
    if (!failure_.empty()) return State::Failed;
    // Steps that finish at once run one after another in the same call; Wait keeps the step for
    // the next call, while Yield moves past it but still ends this one.
    while (index_ < steps_.size()) {
        const ScriptStep& s = steps_[index_];
        // The clocks start when a step is first run, so its time-out does not include the time
        // taken by earlier steps.
        if (!begun_) {
            begun_ = true;
            phase_ = 0;
            startGame_ = Time::time();
            startWall_ = std::chrono::steady_clock::now();
        }
        Result r = Run(s);
        if (r == Result::Fail) return State::Failed;
        if (r == Result::Wait) return State::Running;
        ++index_;
        begun_ = false;
        if (s.kind == ScriptStep::Kind::Quit) {
            // Steps written after quit are skipped, and later calls keep returning Finished.
            index_ = steps_.size();
            return State::Finished;
        }
        // Events queued by the step reach the game in the next frame; what follows looks at its effect.
        if (r == Result::Yield) return State::Running;
    }
    return State::Finished;
}

InputScript::Result InputScript::Fail(const ScriptStep& s, const std::string& reason) {
    failure_ = name_ + ":" + std::to_string(s.line) + ": " + s.source + ": " + reason;
    return Result::Fail;
}

bool InputScript::TimedOut(const ScriptStep& s) const {
    double game = Time::time() - startGame_;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - startWall_).count();
    // Both clocks must run out. With 10 s and a timeScale_ of 4 that takes 10 s of game time and
    // 2.5 s of real time, so neither a burst of quick frames nor one long stall ends a wait early.
    return game >= s.seconds && wall >= s.seconds / timeScale_;
}

// Sets go even when it fails because the object is inactive or not laid out; the wait steps rely
// on that to tell scene objects from UI. The centre means something only on success.
bool InputScript::Place(const ScriptStep& s, GameObject*& go, Vec2& centre, std::string& why) const {
    go = FindByPath(s.target);
    if (!go) {
        why = "no object at this path";
        return false;
    }
    if (!go->activeInHierarchy()) {
        why = "the object is not active";
        return false;
    }
    Vec2 c[4];
    if (!Backend::WindowCornersOf(go, c)) {
        why = UnderCanvas(go) ? "the object is not laid out on screen" : "the object is not on a canvas";
        return false;
    }
    centre = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
    // Half the cross product of the diagonals, which holds for rotated rectangles too. For 100 by
    // 40 the diagonals (100, 40) and (-100, 40) give (4000 + 4000) / 2 = 4000; a scale of zero
    // gives 0.
    float area = std::abs((c[2].x - c[0].x) * (c[3].y - c[1].y) - (c[3].x - c[1].x) * (c[2].y - c[0].y)) * 0.5f;
    Vec2 w = Backend::WindowSize();
    if (area < 1.0f) {
        why = "the object has no size on screen";
        return false;
    }
    // Only the middle has to be in the window, so an object that is partly scrolled out can still
    // be clicked.
    if (centre.x < 0 || centre.y < 0 || centre.x >= w.x || centre.y >= w.y) {
        why = "the object's middle is off the window";
        return false;
    }
    return true;
}

// Called again on each Update while it returns Wait, so every case must either be repeatable or
// keep its progress in phase_.
InputScript::Result InputScript::Run(const ScriptStep& s) {
    using K = ScriptStep::Kind;
    using E = SyntheticEvent::Kind;
    switch (s.kind) {
        case K::WaitScene: {
            const std::string current = SceneManager::GetActiveScene().name;
            if (current == s.target) return Result::Done;
            if (TimedOut(s))
                return Fail(s, "the scene is still '" + current + "' after " + Seconds(s.seconds));
            return Result::Wait;
        }
        case K::Wait:
        case K::WaitHidden: {
            GameObject* go = nullptr;
            Vec2 centre;
            std::string why;
            bool visible = Place(s, go, centre, why);
            // Objects outside the UI (scene content) count as visible while active.
            if (!visible && go && go->activeInHierarchy() && !UnderCanvas(go)) visible = true;
            // Wait is done when the object is visible, WaitHidden when it is not. A path that
            // matches nothing counts as hidden, so a misspelt wait-hidden passes at once.
            if (visible == (s.kind == K::Wait)) return Result::Done;
            if (TimedOut(s))
                return Fail(s, s.kind == K::Wait ? why + " after " + Seconds(s.seconds)
                                                 : "still shown after " + Seconds(s.seconds));
            return Result::Wait;
        }
        case K::Click:
        case K::Drag: {
            // At 0.5 window pixels per reference pixel, an offset of 200 ref becomes 100 pixels.
            // Positive DY goes down, as in window coordinates.
            Vec2 step = s.vector * (s.referencePixels ? Backend::WindowPixelsPerReferencePixel() : 1.0f);
            if (phase_ == 0) {
                GameObject* go = nullptr;
                std::string why;
                // The place is looked up only for the press. The later events start from the
                // stored from_, so an object that moves along with the pointer does not bend the
                // path.
                if (!Place(s, go, from_, why)) return Fail(s, why);
                if (s.kind == K::Click) from_ += step;
                Backend::Inject(Pointer(E::PointerDown, from_));
                ++phase_;
                return Result::Wait;
            }
            // Phases 1 to 8 each move an eighth further: a drag of 80 px passes 10, 20 and so on
            // up to 80, and the release follows in the next call. A click skips this and is
            // released one call after its press.
            if (s.kind == K::Drag && phase_ <= kDragMoves) {
                Backend::Inject(Pointer(E::PointerMove, from_ + step * (static_cast<float>(phase_) / kDragMoves)));
                ++phase_;
                return Result::Wait;
            }
            Backend::Inject(Pointer(E::PointerUp, s.kind == K::Drag ? from_ + step : from_));
            return Result::Yield;
        }
        case K::Type: {
            SyntheticEvent e;
            e.kind = E::Text;
            e.text = s.target;
            Backend::Inject(e);
            return Result::Yield;
        }
        case K::Key: {
            SyntheticEvent e;
            e.kind = E::Key;
            e.key = s.key;
            Backend::Inject(e);
            return Result::Yield;
        }
        case K::WaitIdle:
            // Without a busy_ callback there is nothing to wait for and the step is done at once.
            if (!busy_ || !busy_()) return Result::Done;
            if (TimedOut(s)) return Fail(s, "the game still has server requests after " + Seconds(s.seconds));
            return Result::Wait;
        case K::Sleep:
            // Measured in game time alone, unlike the time-outs.
            return Time::time() - startGame_ >= s.seconds ? Result::Done : Result::Wait;
        case K::Screenshot:
            if (Backend::headless()) return Fail(s, "a screenshot needs the window (run without --headless)");
            if (!Backend::Screenshot(s.target)) return Fail(s, "the file could not be written");
            return Result::Done;
        case K::ExpectText: {
            GameObject* go = FindByPath(s.target);
            std::string text;
            // Compared before the time-out is looked at, so even a time-out of 0 gets one try. A
            // missing object is no failure until time runs out, as it may still be created.
            if (go && TextOf(go, text) && text == s.text) return Result::Done;
            if (!TimedOut(s)) return Result::Wait;
            if (!go) return Fail(s, "no object at this path");
            if (!TextOf(go, text)) return Fail(s, "the object has no text");
            return Fail(s, "the text is \"" + Escaped(text) + "\"");
        }
        case K::Print: {
            GameObject* go = FindByPath(s.target);
            std::string text;
            if (!go) return Fail(s, "no object at this path");
            if (!TextOf(go, text)) return Fail(s, "the object has no text");
            std::printf("%s: \"%s\"\n", s.target.c_str(), Escaped(text).c_str());
            // Flushed at once so that a program reading the output through a pipe sees the line
            // while the script is still running.
            std::fflush(stdout);
            return Result::Done;
        }
        case K::Quit:
            Engine::RequestQuit();
            return Result::Done;
    }
    return Result::Done;
}

}  // namespace eng::render
