// The swipe detector and the UI's press routing together, as the window delivers a pointer: a vertical
// drag that starts on a slider, scrollbar or input field moves that widget and is not a swipe; one that
// starts on a button is, and that button does not fire on release.
#include <gtest/gtest.h>

#include "menu/SwipeScript.h"
#include "platform/render/Ui.h"
#include "platform/ui/Input.h"
#include "support/HeadlessGame.h"

namespace {

using eng::GameObject;
using eng::Vec2;

class PointerMendTest : public HeadlessGameTest {
protected:
    void SetUp() override {
        HeadlessGameTest::SetUp();
        if (HasFatalFailure()) return;
        eng::SceneManager::RegisterScene("PointerMend", [] {});
        eng::SceneManager::LoadSceneImmediate("PointerMend");
        GameObject::Create("Swipes")->AddComponent<SwipeScript>();
        canvas_ = GameObject::Create("Canvas");
        canvas_->AddComponent<eng::Canvas>();
        Frame();
    }
    void TearDown() override {
        ui_.Reset();
        eng::Input::Reset();
        HeadlessGameTest::TearDown();
    }
    GameObject* Element(const char* name, Vec2 pos, Vec2 size) {
        GameObject* go = GameObject::Create(name);
        go->transform()->SetParent(canvas_->transform(), false);
        go->AddComponent<eng::RectTransform>()->Set({0.5f, 0.5f}, {0.5f, 0.5f}, pos, size);
        go->AddComponent<eng::Image>();
        return go;
    }
    // One frame of a 540 x 960 window: the pointer event (as the backend sends it to both the
    // input state and the widgets), the game's frame, the layout.
    void Frame(int kind = -1, Vec2 p = Vec2(0.0f)) {
        eng::Input::BeginFrame();
        if (kind == 0) {
            eng::Input::PointerDown(p);
            ui_.PointerDown(p);
        } else if (kind == 1) {
            eng::Input::PointerMove(p);
            ui_.PointerMove(p);
        } else if (kind == 2) {
            eng::Input::PointerUp(p);
            ui_.PointerUp(p);
        }
        eng::Engine::Frame(1.0 / 60.0);
        ui_.Build({540, 960}, 0.0f);
    }
    // A drag straight up by `dy` window pixels over a few frames; true when the swipe detector took
    // it (it called off the click of what the press began on). Released there, or back where it
    // began when `back` is set.
    bool DragUp(Vec2 from, float dy, bool back = false) {
        Frame(0, from);
        for (int i = 1; i <= 6; ++i) Frame(1, from + Vec2(0, dy * i / 6));
        bool swiped = eng::UIEvents::clickCancelled();
        if (back) Frame(1, from);
        Frame(2, back ? from : from + Vec2(0, dy));
        return swiped;
    }

    eng::render::FontAtlas font_;
    eng::render::UiSystem ui_{font_};
    GameObject* canvas_ = nullptr;
};

TEST_F(PointerMendTest, DragsOnDraggableWidgetsMoveThemAndAreNotSwipesWhileButtonsStillSwipe) {
    // Window points (y up): button (270, 780), slider (100, 230..730), scrollbar (440, 330..630),
    // field (270, 120).
    GameObject* bgo = Element("B", {0, 600}, {400, 200});
    auto* button = bgo->AddComponent<eng::Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    auto* slider = Element("S", {-340, 0}, {100, 1000})->AddComponent<eng::Slider>();
    slider->direction = eng::Slider::Direction::BottomToTop;
    auto* scrollbar = Element("SB", {340, 0}, {60, 600})->AddComponent<eng::Scrollbar>();
    Element("F", {0, -720}, {600, 100})->AddComponent<eng::InputField>();
    Frame();

    // The drags are 300 px, twice the swipe threshold.
    EXPECT_FALSE(DragUp({100, 260}, 300));
    EXPECT_GT(slider->normalizedValue(), 0.5f);
    EXPECT_FALSE(DragUp({440, 340}, 280));
    EXPECT_GT(scrollbar->value(), 0.5f);
    EXPECT_FALSE(DragUp({270, 120}, 300));
    EXPECT_TRUE(DragUp({270, 500}, 300));  // off every widget: a swipe

    // A swipe from a button, even released back over it, leaves the button quiet; a tap clicks it.
    EXPECT_TRUE(DragUp({270, 780}, 180, true));
    EXPECT_EQ(clicks, 0);
    Frame(0, {270, 780});
    Frame(2, {270, 780});
    EXPECT_EQ(clicks, 1);
}

}  // namespace
