// The backend's parts that need no window: canvas layout, pointer and keyboard on the widgets, the
// level-of-detail choice and the audio mix.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "platform/services/Audio.h"
#include "platform/core/Engine.h"
#include "platform/ui/Pictures.h"
#include "platform/ui/UI.h"
#include "platform/render/AudioMixer.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/Ui.h"

using namespace eng;
using namespace eng::render;

namespace {

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        ASSERT_TRUE(font.Load());
        SceneManager::RegisterScene("UI", [] {});
        SceneManager::LoadSceneImmediate("UI");
        canvas = GameObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
    }
    void TearDown() override {
        ui.Reset();
        Engine::Reset();
    }
    GameObject* Element(GameObject* parent, const char* name, Vec2 aMin, Vec2 aMax, Vec2 pos, Vec2 size) {
        GameObject* go = GameObject::Create(name);
        go->transform()->SetParent(parent->transform(), false);
        go->AddComponent<RectTransform>()->Set(aMin, aMax, pos, size);
        return go;
    }
    // A 540 x 960 window: half the reference resolution.
    void Layout() { ui.Build({540, 960}, 0.0f); }
    void Tap(Vec2 p) {
        ui.PointerDown(p);
        ui.PointerUp(p);
        Layout();
    }
    FontAtlas font;
    UiSystem ui{font};
    GameObject* canvas = nullptr;
};

TEST_F(UiTest, AnchorsAndOffsetsPlaceRectsInTheFittedReferenceCanvas) {
    EXPECT_FLOAT_EQ(UiSystem::CanvasScale({540, 960}), 0.5f);
    EXPECT_FLOAT_EQ(UiSystem::CanvasScale({1080, 1080}), 0.5625f);  // a wider window: height decides
    GameObject* corner = Element(canvas, "corner", {1, 1}, {1, 1}, {-100, -50}, {200, 100});
    corner->AddComponent<Image>();
    GameObject* stretch = Element(canvas, "bottom", {0, 0}, {1, 0}, {0, 60}, {-80, 120});
    Layout();
    Vec2 c[4];
    ASSERT_TRUE(ui.CornersOf(corner, c));
    EXPECT_NEAR(c[0].x, 440, 1e-3);  // (1080 - 200) / 2
    EXPECT_NEAR(c[0].y, 910, 1e-3);  // (1920 - 100) / 2
    EXPECT_NEAR(c[2].x, 540, 1e-3);
    EXPECT_NEAR(c[2].y, 960, 1e-3);
    ASSERT_TRUE(ui.CornersOf(stretch, c));
    EXPECT_NEAR(c[0].x, 20, 1e-3);
    EXPECT_NEAR(c[2].x, 520, 1e-3);
    EXPECT_NEAR(c[2].y, 60, 1e-3);
    EXPECT_FALSE(ui.vertices().empty());
}

TEST_F(UiTest, ButtonsClickOnReleaseOverThemAndNotWhenDisabled) {
    GameObject* go = Element(canvas, "b", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {400, 200});
    go->AddComponent<Image>();
    auto* b = go->AddComponent<Button>();
    int clicks = 0;
    b->onClick.AddListener([&] { ++clicks; });
    Layout();
    ui.PointerDown({270, 480});
    EXPECT_TRUE(b->pressed);
    ui.PointerUp({270, 480});
    EXPECT_FALSE(b->pressed);
    EXPECT_EQ(clicks, 1);
    ui.PointerDown({270, 480});
    ui.PointerMove({10, 10});
    ui.PointerUp({10, 10});  // dragged off: no click
    EXPECT_EQ(clicks, 1);
    b->interactable = false;
    Tap({270, 480});
    EXPECT_EQ(clicks, 1);
    // A graphic on top of the button takes the press.
    b->interactable = true;
    Element(canvas, "cover", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 100})->AddComponent<Image>();
    Layout();
    Tap({270, 480});
    EXPECT_EQ(clicks, 1);
    Tap({200, 480});
    EXPECT_EQ(clicks, 2);
}

TEST_F(UiTest, SlidersFollowTheDragAlongTheirAreaAndKeepAGrabbedHandleUnderTheFinger) {
    GameObject* go = Element(canvas, "effort", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 1000});
    auto* s = go->AddComponent<Slider>();
    s->direction = Slider::Direction::BottomToTop;
    s->minValue = 0;
    s->maxValue = 10;
    GameObject* area = Element(go, "Handle Slide Area", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    GameObject* handle = Element(area, "Handle", {0, 0}, {1, 0}, {0, 0}, {0, 100});
    handle->AddComponent<Image>();
    s->handleRect = handle->GetComponent<RectTransform>();
    Layout();
    // The area spans y 230..730 in the window (1000 reference px at scale 0.5, centred).
    ui.PointerDown({270, 230 + 500 * 0.25f});
    EXPECT_NEAR(s->value(), 2.5f, 1e-3);
    ui.PointerMove({270, 230 + 500 * 0.75f});
    EXPECT_NEAR(s->value(), 7.5f, 1e-3);
    ui.PointerMove({270, 100});
    EXPECT_NEAR(s->value(), 0.0f, 1e-3);
    ui.PointerUp({270, 100});
    s->SetValue(5);
    Layout();
    Vec2 c[4];
    ASSERT_TRUE(ui.CornersOf(handle, c));
    EXPECT_NEAR((c[0].y + c[2].y) / 2, 480, 1e-3);  // the handle shows the value
    // Grabbing the handle 10 px above its centre, then moving 50 px up: +1 whole unit.
    ui.PointerDown({270, 490});
    EXPECT_NEAR(s->value(), 5.0f, 1e-3);
    ui.PointerMove({270, 540});
    EXPECT_NEAR(s->value(), 6.0f, 1e-3);
    ui.PointerUp({270, 540});
}

TEST_F(UiTest, InputFieldsTakeTheKeyboardOnceTappedAndFilterByContentType) {
    GameObject* go = Element(canvas, "field", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {600, 100});
    go->AddComponent<Image>();
    auto* f = go->AddComponent<InputField>();
    std::string ended;
    f->onEndEdit.AddListener([&](std::string s) { ended = s; });
    Layout();
    ui.TextInput("x");  // nothing focused
    EXPECT_EQ(f->text(), "");
    Tap({270, 480});
    EXPECT_TRUE(ui.WantsTextInput());
    EXPECT_TRUE(f->isFocused);
    ui.TextInput("Étape");
    ui.Backspace();
    EXPECT_EQ(f->text(), "Étap");
    ui.Backspace();
    ui.Backspace();
    ui.Backspace();
    EXPECT_EQ(f->text(), "É");
    ui.Backspace();
    EXPECT_EQ(f->text(), "");
    f->contentType = InputField::ContentType::IntegerNumber;
    ui.TextInput("-12a3");
    EXPECT_EQ(f->text(), "-123");
    ui.Return();
    EXPECT_EQ(ended, "-123");
    EXPECT_FALSE(f->isFocused);
    EXPECT_FALSE(ui.WantsTextInput());
}

TEST_F(UiTest, DropdownsOpenAListAndPickTheTappedRow) {
    GameObject* go = Element(canvas, "dd", {0.5f, 1}, {0.5f, 1}, {0, -200}, {600, 100});
    go->AddComponent<Image>();
    auto* d = go->AddComponent<Dropdown>();
    d->options = {"Amateur", "Semi-pro", "Pro"};
    int picked = -1;
    d->onValueChanged.AddListener([&](int v) { picked = v; });
    Layout();
    Tap({270, 960 - 100});
    EXPECT_TRUE(d->expanded);
    // Rows of 50 px hang below the dropdown (which ends at y 835): "Pro" is the third.
    Tap({270, 835 - 125});
    EXPECT_FALSE(d->expanded);
    EXPECT_EQ(picked, 2);
    EXPECT_EQ(d->value(), 2);
}

TEST_F(UiTest, InputFieldsCutTypedTextAtTheirCharacterLimitCountingCharactersNotBytes) {
    struct Case {
        int limit;
        std::vector<std::string> typed;  // one TextInput per piece
        std::string expected;
    };
    const Case cases[] = {
        {0, {"abcdefghijklmnopqrstuvwxyz0123456789"}, "abcdefghijklmnopqrstuvwxyz0123456789"},
        {3, {"abcdef"}, "abc"},
        {3, {"a", "b", "c", "d"}, "abc"},
        {3, {"ÉtÉpe"}, "ÉtÉ"},               // two-byte characters count once
        {2, {"日本語"}, "日本"},               // three-byte
        {4, {"a😀", "bcd"}, "a😀bc"},         // four-byte, across two inputs
    };
    GameObject* go = Element(canvas, "field", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {600, 100});
    go->AddComponent<Image>();
    auto* f = go->AddComponent<InputField>();
    Layout();
    Tap({270, 480});
    for (const Case& c : cases) {
        f->SetText("");
        f->characterLimit = c.limit;
        for (const std::string& piece : c.typed) ui.TextInput(piece);
        EXPECT_EQ(f->text(), c.expected) << "limit " << c.limit << ", typed " << c.typed.front();
    }
}

// A canvas of 1080 x 1920 reference units sits at world (540, 960); a rect's world position moves
// it and its children, and what is drawn and hit follows, headless and in the window.
TEST_F(UiTest, RectTransformsHaveWorldPositionsThatMoveTheirChildrenAndWhatIsHit) {
    auto* crt = canvas->AddComponent<RectTransform>();
    crt->Set({0, 0}, {1, 1}, {0, 0}, {0, 0});  // a builder's stretch: the canvas stays what it is
    EXPECT_EQ(crt->position(), Vec3(540, 960, 0));
    EXPECT_EQ(crt->sizeDelta(), Vec2(1080, 1920));
    EXPECT_EQ(crt->offsetMin, Vec2(0, 0));
    EXPECT_EQ(crt->offsetMax, Vec2(1080, 1920));
    EXPECT_FLOAT_EQ(crt->localScale().y, 1.0f);

    // A holder copying the canvas's geometry, a screen in it and a button on that screen.
    GameObject* holder = Element(canvas, "AllPanel", {0, 0}, {0, 0}, {0, 0}, {10, 10});
    auto* hrt = holder->GetComponent<RectTransform>();
    hrt->offsetMin = crt->offsetMin;
    hrt->offsetMax = crt->offsetMax;
    hrt->SetPosition(crt->position());
    GameObject* screen = Element(holder, "S_menu", {0, 0}, {0, 0}, {540, 960}, {1080, 1920});
    auto* srt = screen->GetComponent<RectTransform>();
    srt->SetPosition(srt->position() - Vec3(0, 1920, 0));  // one canvas height below
    EXPECT_EQ(srt->position(), Vec3(540, -960, 0));
    GameObject* go = Element(screen, "B", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {400, 200});
    go->AddComponent<Image>();
    auto* b = go->AddComponent<Button>();
    int clicks = 0;
    b->onClick.AddListener([&] { ++clicks; });
    EXPECT_EQ(go->GetComponent<RectTransform>()->position(), Vec3(540, -960, 0));

    // Off the canvas: neither drawn nor hit.
    Layout();
    EXPECT_TRUE(ui.vertices().empty());
    Tap({270, 480});
    EXPECT_EQ(clicks, 0);

    // The holder raised by a canvas height brings the screen in, children and all.
    hrt->SetPosition(hrt->position() + Vec3(0, 1920, 0));
    EXPECT_EQ(hrt->position(), Vec3(540, 2880, 0));
    EXPECT_EQ(go->GetComponent<RectTransform>()->position(), Vec3(540, 960, 0));
    Vec3 w[4];
    go->GetComponent<RectTransform>()->GetWorldCorners(w);
    EXPECT_EQ(w[0], Vec3(340, 860, 0));
    EXPECT_EQ(w[2], Vec3(740, 1060, 0));
    Layout();
    EXPECT_FALSE(ui.vertices().empty());
    Tap({270, 480});
    EXPECT_EQ(clicks, 1);
    Vec2 c[4];
    ASSERT_TRUE(ui.CornersOf(go, c));
    EXPECT_NEAR(c[0].x, 170, 1e-3);  // world 340 at scale 0.5
    EXPECT_NEAR(c[0].y, 430, 1e-3);
}

// A window of another shape shows the whole canvas, centred; presses beside it hit nothing.
TEST_F(UiTest, TheCanvasIsFittedCentredAndNothingOutsideItIsHit) {
    GameObject* go = Element(canvas, "wide", {0, 0.5f}, {1, 0.5f}, {0, 0}, {600, 200});  // wider than the canvas
    go->AddComponent<Image>();
    auto* b = go->AddComponent<Button>();
    int clicks = 0;
    b->onClick.AddListener([&] { ++clicks; });
    ui.Build({1080, 960}, 0.0f);  // scale 0.5, the canvas spans x 270..810
    Vec2 c[4];
    ASSERT_TRUE(ui.CornersOf(go, c));
    EXPECT_NEAR(c[0].x, 270 - 150, 1e-3);
    for (Vec2 p : {Vec2(200, 480), Vec2(850, 480)}) {
        ui.PointerDown(p);
        ui.PointerUp(p);
    }
    EXPECT_EQ(clicks, 0);
    ui.PointerDown({300, 480});
    ui.PointerUp({300, 480});
    EXPECT_EQ(clicks, 1);
    ASSERT_FALSE(ui.drawList().batches.empty());
    const UiBatch& batch = ui.drawList().batches.front();
    EXPECT_EQ(batch.clip[0], 270);
    EXPECT_EQ(batch.clip[2], 540);
}

// What a swipe detector needs of a press: whether a draggable widget owns it, and that cancelling
// the click of the button it began on holds until release. The drag still moves the widget.
TEST_F(UiTest, PressesReportDraggableWidgetsAndACancelledClickDoesNotFire) {
    GameObject* bgo = Element(canvas, "button", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 600}, {400, 200});
    bgo->AddComponent<Image>();
    auto* b = bgo->AddComponent<Button>();
    int clicks = 0;
    b->onClick.AddListener([&] { ++clicks; });
    GameObject* sgo = Element(canvas, "slider", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 1000});
    auto* s = sgo->AddComponent<Slider>();
    s->direction = Slider::Direction::BottomToTop;
    GameObject* sbgo = Element(canvas, "scrollbar", {0, 0.5f}, {0, 0.5f}, {100, 0}, {60, 600});
    sbgo->AddComponent<Image>();
    auto* sb = sbgo->AddComponent<Scrollbar>();
    GameObject* fgo = Element(canvas, "field", {0.5f, 0}, {0.5f, 0}, {0, 100}, {600, 100});
    fgo->AddComponent<Image>();
    fgo->AddComponent<InputField>();
    GameObject* dgo = Element(canvas, "dd", {1, 0.5f}, {1, 0.5f}, {-150, 0}, {200, 100});
    dgo->AddComponent<Image>();
    auto* dd = dgo->AddComponent<Dropdown>();
    dd->options = {"a", "b"};
    Layout();

    // Window points: button (270, 780), slider (270, 480), scrollbar (65, 480), field (270, 50),
    // dropdown (465, 480).
    const struct {
        Vec2 at;
        bool draggable;
    } presses[] = {{{270, 780}, false}, {{270, 480}, true}, {{65, 480}, true}, {{270, 50}, true},
                   {{10, 900}, false}};
    for (const auto& p : presses) {
        ui.PointerDown(p.at);
        EXPECT_EQ(UIEvents::PressOnDraggable(), p.draggable) << p.at.x << "," << p.at.y;
        ui.PointerUp(p.at);
        EXPECT_FALSE(UIEvents::PressOnDraggable());
        Layout();
    }
    EXPECT_EQ(clicks, 1);
    ui.Return();  // leave the field

    // A vertical drag on the slider and on the scrollbar moves them.
    ui.PointerDown({270, 300});
    ui.PointerMove({270, 700});
    EXPECT_GT(s->normalizedValue(), 0.9f);
    ui.PointerUp({270, 700});
    ui.PointerDown({65, 330});
    float before = sb->value();
    ui.PointerMove({65, 630});
    EXPECT_NE(sb->value(), before);
    ui.PointerUp({65, 630});

    // An open dropdown's list owns the press.
    Tap({465, 480});
    ASSERT_TRUE(dd->expanded);
    ui.PointerDown({465, 300});
    EXPECT_TRUE(UIEvents::PressOnDraggable());
    ui.PointerUp({465, 300});
    Layout();

    // A press on the button turned into a swipe: no click on release; the next press clicks again.
    ui.PointerDown({270, 780});
    EXPECT_FALSE(UIEvents::PressOnDraggable());
    UIEvents::CancelClick();
    ui.PointerUp({270, 780});
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(b->pressed);
    Tap({270, 780});
    EXPECT_EQ(clicks, 2);
}

// A label set to fit shrinks until its wrapped lines stay inside its rect; one not set spills out.
TEST_F(UiTest, BestFitLabelsShrinkToStayInsideTheirRect) {
    GameObject* go = Element(canvas, "label", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {400, 120});
    auto* t = go->AddComponent<Text>();
    t->text = "CHAMPIONNAT DU MONDE DES CYCLISTES";
    t->fontSize = 80;
    // Glyph quads carry a few texels of distance-field margin round the ink: 3 window px of slack.
    auto spills = [&] {
        Layout();
        Vec2 c[4];
        EXPECT_TRUE(ui.CornersOf(go, c));
        for (const UiVertex& v : ui.vertices())
            if (v.x < c[0].x - 3 || v.x > c[2].x + 3 || v.y < c[0].y - 3 || v.y > c[2].y + 3) return true;
        return false;
    };
    EXPECT_TRUE(spills());
    t->resizeTextForBestFit = true;
    EXPECT_FALSE(spills());
    EXPECT_FALSE(ui.vertices().empty());
}

// A field's text too long for it stays on one line inside the field: its start shows, or its end
// (where the caret is) while typing.
TEST_F(UiTest, InputFieldTextLongerThanTheFieldIsCutAtItsEdges) {
    GameObject* go = Element(canvas, "field", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {600, 100});
    auto* f = go->AddComponent<InputField>();
    GameObject* tgo = Element(go, "Text", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    auto* label = tgo->AddComponent<Text>();
    label->alignment = TextAnchor::MiddleLeft;
    f->textComponent = label;
    f->SetText("a.very.long.address.for.a.rider@cycling-club-de-la-vallee.example.org");
    Vec2 c[4];
    auto inside = [&] {
        Layout();
        EXPECT_TRUE(ui.CornersOf(go, c));
        float lo = 1e9f, hi = -1e9f;
        for (const UiVertex& v : ui.vertices()) {
            lo = std::min(lo, v.x);
            hi = std::max(hi, v.x);
        }
        return std::pair{lo, hi};
    };
    auto [lo, hi] = inside();
    EXPECT_GE(lo, c[0].x - 0.01f);
    EXPECT_LE(hi, c[2].x + 0.01f);
    EXPECT_NEAR(lo, c[0].x, 6.0f);  // the start shows
    EXPECT_NEAR(hi, c[2].x, 0.01f);  // cut at the far edge
    Tap({270, 480});
    ASSERT_TRUE(f->isFocused);
    std::tie(lo, hi) = inside();
    EXPECT_NEAR(lo, c[0].x, 0.01f);  // the start is cut off while the end shows
    EXPECT_LE(hi, c[2].x + 0.01f);
}

// The whole UI is one batch (glyphs, plain quads and pictures of one page together); a batch breaks
// only where a picture of another page follows or a camera's view comes between two canvases.
TEST_F(UiTest, TheUiIsOneBatchAcrossPicturePagesUntilACameraComesBetween) {
    // Two pictures too tall to share a page.
    for (const char* name : {"tall_a", "tall_b"}) {
        PictureCanvas pc(1100, 1100);
        pc.Fill(Color::white());
        Pictures::Register(pc.Take(name));
    }
    auto image = [&](GameObject* parent, const char* sprite, float y) {
        GameObject* go = Element(parent, sprite, {0.5f, 0}, {0.5f, 0}, {0, y}, {50, 50});
        go->AddComponent<Image>()->sprite = sprite;
    };
    for (int i = 0; i < 5; ++i) image(canvas, "tall_a", 100.0f + 60 * i);
    image(canvas, "", 500);
    image(canvas, "round", 560);
    auto* label = Element(canvas, "label", {0.5f, 0}, {0.5f, 0}, {0, 700}, {400, 80})->AddComponent<Text>();
    label->text = "Étape 1";
    Layout();
    ASSERT_EQ(ui.drawList().batches.size(), 1u);
    EXPECT_EQ(static_cast<size_t>(ui.drawList().batches[0].count), ui.vertices().size());

    image(canvas, "tall_b", 800);
    image(canvas, "tall_a", 860);
    Layout();
    ASSERT_EQ(ui.drawList().batches.size(), 1u);  // the pages are layers of one texture
    // Each picture's corners name its page (mode 2 + page): b's differs from a's.
    const auto& v = ui.vertices();
    EXPECT_NE(v[v.size() - 12].mode, v[v.size() - 6].mode);
    EXPECT_EQ(v[0].mode, v[v.size() - 6].mode);
    EXPECT_GE(v[0].mode, 2.0f);

    GameObject* camGo = GameObject::Create("cam");
    auto* cam = camGo->AddComponent<Camera>();
    GameObject* back = GameObject::Create("back");
    auto* bc = back->AddComponent<Canvas>();
    bc->renderMode = Canvas::RenderMode::ScreenSpaceCamera;
    bc->worldCamera = cam;
    image(back, "", 100);
    Layout();
    // Over the last camera's view: nothing comes between it and the overlay, one batch, it first.
    const auto& batches = ui.drawList().batches;
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(ui.vertices()[0].y, 37.5f);  // the backdrop's image, its lower edge 75 px up the canvas

    auto* later = GameObject::Create("model cam")->AddComponent<Camera>();
    later->depth = 1;
    Layout();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches.front().camera, cam);  // drawn right after its camera, before the later one
    EXPECT_EQ(batches.back().camera, nullptr);
    later->enabled = false;
    Layout();
    EXPECT_EQ(batches.size(), 1u);
    Pictures::Remove("tall_a");
    Pictures::Remove("tall_b");
}

TEST_F(UiTest, ShapesDrawTheirOwnTrianglesTintedInTheBatchAndDropBadOnes) {
    GameObject* go = Element(canvas, "shape", {0.5f, 0}, {0.5f, 0}, {0, 900}, {100, 50});
    auto* shape = go->AddComponent<UIShape>();
    shape->points = {{0, 0}, {10, 20}, {100, 0}, {50, 50}};
    shape->colors = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128}};  // the last point: white
    shape->triangles = {0, 1, 2, 1, 9, 3, 2, 3, 1};  // the middle one names a point that is not there
    shape->color = Color(1.0f, 1.0f, 1.0f, 0.5f);
    Element(canvas, "after", {0.5f, 0}, {0.5f, 0}, {0, 100}, {50, 50})->AddComponent<Image>();
    Layout();
    ASSERT_EQ(ui.drawList().batches.size(), 1u);
    const auto& v = ui.vertices();
    ASSERT_EQ(v.size(), 6u + 6u);  // two triangles, then the image's quad
    // The rect's lower-left corner is (490, 875) on the reference canvas, half that in the window.
    EXPECT_FLOAT_EQ(v[1].x, 250.0f);
    EXPECT_FLOAT_EQ(v[1].y, 447.5f);
    EXPECT_EQ(std::tuple(v[0].r, v[0].g, v[0].a), std::tuple(255, 0, 128));
    EXPECT_EQ(std::tuple(v[2].b, v[2].a), std::tuple(255, 64));
    EXPECT_EQ(std::tuple(v[4].r, v[4].g, v[4].b, v[4].a), std::tuple(255, 255, 255, 128));
    EXPECT_FLOAT_EQ(v[3].x, 245.0f + 50.0f);
}

TEST_F(UiTest, EachBuildTellsTheRunOfVerticesThatChangedSinceThePreviousOne) {
    using Run = std::pair<size_t, size_t>;
    auto Changed = [](const UiDrawList& l) { return Run(l.changedFirst, l.changedEnd); };
    auto image = [&](float y) {
        return Element(canvas, "img", {0.5f, 0}, {0.5f, 0}, {0, y}, {50, 50})->AddComponent<Image>();
    };
    image(100);
    Image* middle = image(200);
    image(300);
    Layout();
    const UiDrawList& list = ui.drawList();
    EXPECT_EQ(Changed(list), Run(0, 18));
    const uint64_t first = list.build;
    Layout();
    EXPECT_EQ(list.previousBuild, first);
    EXPECT_EQ(list.changedFirst, list.changedEnd);  // nothing to upload
    middle->color = Color(1.0f, 0.0f, 0.0f, 1.0f);
    Layout();
    EXPECT_EQ(Changed(list), Run(6, 12));
    middle->gameObject()->SetActive(false);  // fewer vertices: all of them
    Layout();
    EXPECT_EQ(Changed(list), Run(0, 12));
}

TEST(Lod, GroupsShowTheFirstLevelTheirScreenHeightReaches) {
    LODGroup g;
    g.lods = {LOD{0.5f, {}}, LOD{0.1f, {}}, LOD{0.02f, {}}};
    // 2 m tall under a 90 degree field of view: relative height 1 / distance.
    EXPECT_EQ(ChooseLod(g, 2.0f, 1.0f, 90.0f), 0);
    EXPECT_EQ(ChooseLod(g, 2.0f, 5.0f, 90.0f), 1);
    EXPECT_EQ(ChooseLod(g, 2.0f, 20.0f, 90.0f), 2);
    EXPECT_EQ(ChooseLod(g, 2.0f, 100.0f, 90.0f), -1);  // beyond the last level: culled
}

TEST(Mixer, MixesPlayingSourcesAtTheirVolumesAndStopsClipsAtTheirEnd) {
    Engine::Reset();
    SceneManager::RegisterScene("S", [] {});
    SceneManager::LoadSceneImmediate("S");
    auto clip = std::make_shared<AudioClip>();
    clip->frequency = 100;
    clip->samples.assign(100, 0.5f);  // one second
    GameObject* go = GameObject::Create("src");
    auto* a = go->AddComponent<AudioSource>();
    auto* b = go->AddComponent<AudioSource>();
    a->clip = b->clip = clip;
    a->volume = 1.0f;
    b->volume = 0.5f;
    b->loop = true;
    a->Play();
    b->Play();
    AudioMixer mixer;
    mixer.SetSampleRateForTests(100);
    mixer.Update(0.0f);
    std::vector<float> out(20);
    mixer.Mix(out.data(), 10);
    EXPECT_NEAR(out[0], 0.75f, 1e-5);
    EXPECT_NEAR(out[1], 0.75f, 1e-5);  // both channels
    // After the clip's second the one-shot stops; the loop goes on.
    mixer.Update(1.01f);
    EXPECT_FALSE(a->isPlaying());
    EXPECT_TRUE(b->isPlaying());
    mixer.Mix(out.data(), 10);
    EXPECT_NEAR(out[0], 0.25f, 1e-5);
    b->mute = true;
    mixer.Update(0.0f);
    mixer.Mix(out.data(), 10);
    EXPECT_NEAR(out[0], 0.0f, 1e-6);
    Engine::Reset();
}

}  // namespace
