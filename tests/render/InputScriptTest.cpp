// Input scripts: the parser's refusals, and steps played through the headless backend onto real
// widgets (hit-tested clicks, drags in screen and reference pixels, keys, waits and their time-outs).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/render/Backend.h"
#include "platform/render/InputScript.h"
#include "platform/ui/Input.h"
#include "platform/ui/UI.h"

using namespace eng;
using namespace eng::render;

namespace {

TEST(InputScriptParse, ReadsEveryStepAndItsArguments) {
    // Two layers of escapes are at work. The C++ literal hands the parser a backslash followed by
    // n, and the parser turns that pair into a real newline; likewise the escaped quote inside
    // "X\"Y" comes out as a bare quote.
    const std::string src =
        "# a comment\n"
        "\n"
        "wait-scene MenuScene\n"
        "wait \"Canvas/Fill Area/Fill\" 2.5\n"
        "drag Canvas/S_menu -10 400 ref\n"
        "type \"a b\\n\"\n"
        "key return\n"
        "expect-text Canvas/T \"X\\\"Y\" 3\n"
        "quit\n";
    std::vector<ScriptStep> s;
    std::string error;
    ASSERT_TRUE(ParseInputScript(src, "t.txt", s, &error)) << error;
    // The checks below index up to s[5], so a wrong count has to stop the test here.
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[0].kind, ScriptStep::Kind::WaitScene);
    EXPECT_EQ(s[0].line, 3);
    EXPECT_DOUBLE_EQ(s[0].seconds, 10.0);  // the default time-out
    EXPECT_EQ(s[1].target, "Canvas/Fill Area/Fill");
    EXPECT_DOUBLE_EQ(s[1].seconds, 2.5);
    EXPECT_EQ(s[2].vector, Vec2(-10, 400));
    EXPECT_TRUE(s[2].referencePixels);
    // For type, the text to be typed lands in target; expect-text needs target for the path and
    // keeps its expected string in text.
    EXPECT_EQ(s[3].target, "a b\n");
    EXPECT_EQ(s[4].key, KeyCode::Return);
    EXPECT_EQ(s[5].text, "X\"Y");
    EXPECT_DOUBLE_EQ(s[5].seconds, 3.0);
}

TEST(InputScriptParse, RefusesMalformedStepsNamingTheLine) {
    // A missing unit, an unknown unit and a number that does not parse all give drag the same
    // message. For click, the offset and its unit are optional together.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"jump Canvas", "unknown step 'jump'"},
        {"click", "click needs one object"},
        {"click Canvas 1 2 cm", "click needs an object and optionally DX DY and the unit px or ref"},
        {"drag Canvas 1 2", "drag needs an object, DX DY and the unit px or ref"},
        {"drag Canvas 1 2 cm", "drag needs an object, DX DY and the unit px or ref"},
        {"drag Canvas one 2 px", "drag needs an object, DX DY and the unit px or ref"},
        {"wait Canvas soon", "the time-out must be a number of seconds"},
        {"sleep -1", "sleep needs a number of seconds"},
        {"key f1", "key needs escape, return, backspace or tab"},
        {"type \"open", "a quoted text is not closed"},
        {"quit now", "quit takes nothing"},
        {"wait-idle soon", "the time-out must be a number of seconds"},
    };
    for (const auto& [line, why] : cases) {
        std::vector<ScriptStep> s;
        std::string error;
        EXPECT_FALSE(ParseInputScript("wait-scene A\n" + line + "\n", "bad.txt", s, &error)) << line;
        EXPECT_EQ(error, "bad.txt:2: " + why) << line;
    }
}

// Engine, input and backend are reached through static calls and so outlive a single test; they
// are reset on both sides of each one. Tests build widgets with Element, then run scripts against
// them with Play.
class ScriptedUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Input::Reset();
        WindowOptions o;
        o.headless = true;  // 540 x 960: half the reference resolution
        ASSERT_TRUE(Backend::Init(o));
        SceneManager::RegisterScene("UI", [] {});
        SceneManager::RegisterScene("Next", [] {});
        SceneManager::LoadSceneImmediate("UI");
        canvas = GameObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
        canvas->AddComponent<RectTransform>();
    }
    void TearDown() override {
        Backend::Shutdown();
        Engine::Reset();
        Input::Reset();
    }
    // Both anchors sit at the canvas centre, so pos is an offset from there, and pos and size are
    // in reference pixels. Scripts reach the element as Canvas/ plus its name. Creation order
    // matters: a later element lies over an earlier one.
    GameObject* Element(const char* name, Vec2 pos, Vec2 size) {
        GameObject* go = GameObject::Create(name);
        go->transform()->SetParent(canvas->transform(), false);
        go->AddComponent<RectTransform>()->Set({0.5f, 0.5f}, {0.5f, 0.5f}, pos, size);
        go->AddComponent<Image>();
        return go;
    }
    // Plays the script as the game's main loop does: events, a frame, the layout, the script.
    InputScript::State Play(const std::string& src, int maxFrames = 2000) {
        std::vector<ScriptStep> steps;
        std::string error;
        // An ASSERT cannot be used here, because it returns without a value and Play has to return
        // a state.
        EXPECT_TRUE(ParseInputScript(src, "s.txt", steps, &error)) << error;
        // A test may call Play several times. Steps and line numbers start afresh, while widgets,
        // scene and game time carry on from the previous call.
        script.SetSteps(steps, "s.txt");
        script.SetTimeScale(1e9);  // time-outs in game time only: the real-time floor is nil
        // At 1/60 s a frame, 2000 frames are about 33 s of game time. A script still unfinished by
        // then returns Running, which fails the caller's comparison instead of hanging the test.
        for (int f = 0; f < maxFrames; ++f) {
            Backend::PollEvents();
            Engine::Frame(1.0 / 60.0);
            Backend::Render();
            InputScript::State st = script.Update();
            if (st != InputScript::State::Running) return st;
        }
        return InputScript::State::Running;
    }
    GameObject* canvas = nullptr;
    InputScript script;
};

TEST_F(ScriptedUiTest, ClicksAreHitTestedAndGoToTheTopmostWidget) {
    int clicks = 0, covered = 0;
    // Under spans -100 to 100 vertically and B_Go 300 to 500. The veil spans -150 to 150, so it
    // covers the first completely and leaves the second free.
    GameObject* under = Element("B_Under", {0, 0}, {300, 200});
    under->AddComponent<Button>()->onClick.AddListener([&] { ++covered; });
    GameObject* b = Element("B_Go", {0, 400}, {300, 200});
    b->AddComponent<Button>()->onClick.AddListener([&] { ++clicks; });
    // A veil over the first button catches its clicks, as it would a person's.
    Element("Veil", {0, 0}, {400, 300});
    // The click on B_Under still counts as a played step although its button never hears of it, so
    // the script finishes and only the counters tell the two clicks apart.
    EXPECT_EQ(Play("click Canvas/B_Go\nclick Canvas/B_Under\nquit\n"), InputScript::State::Finished);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(covered, 0);
}

TEST_F(ScriptedUiTest, DragsMoveByScreenOrReferencePixels) {
    GameObject* s = Element("S", {0, 0}, {1000, 100});
    auto* slider = s->AddComponent<Slider>();
    slider->SetValue(0.5f);
    // 1000 reference px are 500 screen px: 125 screen px are a quarter of it, and so are 250 reference
    // px. Each drag presses the middle first.
    EXPECT_EQ(Play("drag Canvas/S 125 0 px\n"), InputScript::State::Finished);
    EXPECT_NEAR(slider->value(), 0.75f, 0.01f);
    // Pressing the middle first puts the slider back to 0.5, so the result is 0.5 - 250/1000 =
    // 0.25; counted from the 0.75 left by the first drag it would be 0.5.
    EXPECT_EQ(Play("drag Canvas/S -250 0 ref\n"), InputScript::State::Finished);
    EXPECT_NEAR(slider->value(), 0.25f, 0.01f);
}

TEST_F(ScriptedUiTest, KeysAndTextReachTheGameAndTheFocusedField) {
    GameObject* f = Element("F", {0, 0}, {600, 100});
    auto* field = f->AddComponent<InputField>();
    bool escapeSeen = false;
    struct Watch : Component {
        bool* seen = nullptr;
        // A key press is reported for a single frame, so the flag is latched with |= and later
        // frames cannot clear it.
        void Update() override { *seen |= Input::GetKeyDown(KeyCode::Escape); }
    };
    GameObject::Create("W")->AddComponent<Watch>()->seen = &escapeSeen;
    // The click gives the field its focus, which the typing depends on. The closing sleep keeps
    // about six more frames running, so that Watch gets an Update in which to see the escape key.
    EXPECT_EQ(Play("click Canvas/F\ntype \"abc\"\nkey backspace\nkey escape\nsleep 0.1\n"),
              InputScript::State::Finished);
    EXPECT_EQ(field->text(), "ab");
    EXPECT_TRUE(escapeSeen);
}

TEST_F(ScriptedUiTest, WaitsHoldUntilShownOrLoadedAndFailWithTheStepAfterTheirTimeOut) {
    GameObject* later = Element("Later", {0, 0}, {100, 100});
    later->SetActive(false);
    struct Reveal : Component {
        GameObject* target = nullptr;
        void Update() override {
            if (Time::time() > 1.0f) target->SetActive(true);
            if (Time::time() > 2.0f) SceneManager::LoadScene("Next");
        }
    };
    Element("Host", {0, 0}, {1, 1})->AddComponent<Reveal>()->target = later;
    EXPECT_EQ(Play("wait Canvas/Later 5\n"), InputScript::State::Finished);
    EXPECT_GE(Time::time(), 1.0f);
    // The clock runs on from the first script, so Next loads about one second into this wait. The
    // second step can then no longer be met and runs out its 0.5 s.
    EXPECT_EQ(Play("wait-scene Next 5\nwait-scene UI 0.5\n"), InputScript::State::Failed);
    // A failure reads as file and line, the step as written, then the reason.
    EXPECT_EQ(script.failure(), "s.txt:2: wait-scene UI 0.5: the scene is still 'Next' after 0.5 s");
}

TEST_F(ScriptedUiTest, WaitIdleHoldsWhileTheGameReportsWorkAndFailsWhenItNeverEnds) {
    // The game reports work until 1 s of game time has passed; a run that quits before then would
    // drop what the server link still had queued.
    script.SetBusyProbe([] { return Time::time() < 1.0f; });
    EXPECT_EQ(Play("wait-idle 5\n"), InputScript::State::Finished);
    EXPECT_GE(Time::time(), 1.0f);
    script.SetBusyProbe([] { return true; });
    // The time-out is about 30 frames, far below Play's limit, so the result is Failed and not
    // Running.
    EXPECT_EQ(Play("wait-idle 0.5\n"), InputScript::State::Failed);
    EXPECT_EQ(script.failure(), "s.txt:1: wait-idle 0.5: the game still has server requests after 0.5 s");
}

TEST_F(ScriptedUiTest, TextChecksReadLabelsAndNameWhatWasFound) {
    GameObject* t = Element("T", {0, 0}, {300, 100});
    // The double space checks that quoted script text keeps its spacing and is compared exactly.
    t->AddComponent<Text>()->text = "loading  40 %";
    EXPECT_EQ(Play("expect-text Canvas/T \"loading  40 %\"\n"), InputScript::State::Finished);
    EXPECT_EQ(Play("expect-text Canvas/T \"loading  50 %\"\n"), InputScript::State::Failed);
    EXPECT_EQ(script.failure(), "s.txt:1: expect-text Canvas/T \"loading  50 %\": the text is \"loading  40 %\"");
    EXPECT_EQ(Play("click Canvas/Nobody\n"), InputScript::State::Failed);
    EXPECT_EQ(script.failure(), "s.txt:1: click Canvas/Nobody: no object at this path");
    EXPECT_EQ(Play("screenshot x.png\n"), InputScript::State::Failed);
    // Only part of the message is checked here: a headless run refuses the screenshot for want of
    // a window.
    EXPECT_NE(script.failure().find("needs the window"), std::string::npos);
}

}  // namespace
