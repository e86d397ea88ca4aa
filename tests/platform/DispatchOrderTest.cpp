// The order in which the engine calls components, pinned call by call: starts, fixed ticks, updates,
// coroutines and late updates across objects, with objects and parents switched on and off, components
// disabled, added and destroyed while the frame runs, and objects moved under another parent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Object.h"

using namespace eng;

namespace {

std::vector<std::string> g_calls;

// Records every callback; an optional action runs on the given callback.
struct Rec : Component {
    std::string tag;
    std::function<void()> onFixed, onUpdate, onLate;
    void Start() override { g_calls.push_back(tag + ".S"); }
    void FixedUpdate() override {
        g_calls.push_back(tag + ".F");
        if (onFixed) onFixed();
    }
    void Update() override {
        g_calls.push_back(tag + ".U");
        if (onUpdate) onUpdate();
    }
    void LateUpdate() override {
        g_calls.push_back(tag + ".L");
        if (onLate) onLate();
    }
    void OnDestroy() override { g_calls.push_back(tag + ".D"); }
};

// Only an update: the engine must not call it on the fixed tick or late update (nothing to see), and
// its place among the others must hold.
struct UpdateOnly : Component {
    std::string tag;
    void Update() override { g_calls.push_back(tag + ".U"); }
};

Rec* AddRec(GameObject* go, const std::string& tag) {
    auto* r = go->AddComponent<Rec>();
    r->tag = tag;
    return r;
}

class DispatchOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Time::SetFixedDeltaTime(0.05);
        g_calls.clear();
    }
    void TearDown() override { Engine::Reset(); }
    // The calls of one frame of `dt`, then cleared.
    static std::vector<std::string> Frame(double dt) {
        g_calls.clear();
        Engine::Frame(dt);
        std::vector<std::string> out;
        out.swap(g_calls);
        return out;
    }
    using Calls = std::vector<std::string>;
};

TEST_F(DispatchOrderTest, CallsFollowCreationOrderThroughEveryStageOfTheFrame) {
    GameObject* a = GameObject::Create("a");
    GameObject* b = GameObject::Create("b");
    GameObject* bChild = GameObject::Create("bChild");
    bChild->transform()->SetParent(b->transform());
    GameObject* off = GameObject::Create("off");
    off->SetActive(false);

    Rec* a1 = AddRec(a, "a1");
    a->AddComponent<UpdateOnly>()->tag = "a2";
    Rec* c = AddRec(bChild, "c");  // added before its parent's component: runs before it
    Rec* b1 = AddRec(b, "b1");
    AddRec(off, "off");
    Rec* dis = AddRec(a, "dis");
    dis->enabled = false;
    a1->StartCoroutine([] {
        g_calls.push_back("co");
        return true;
    });

    // Two ticks in one frame: every start first, then tick by tick, then updates, coroutines, late.
    EXPECT_EQ(Frame(0.1), (Calls{"a1.S", "c.S", "b1.S",                      //
                                 "a1.F", "c.F", "b1.F", "a1.F", "c.F", "b1.F",  //
                                 "a1.U", "a2.U", "c.U", "b1.U", "co",     //
                                 "a1.L", "c.L", "b1.L"}));

    // The parent switched off during the fixed tick: its child and itself miss the rest of the tick;
    // switched on again from an earlier update, they run in the same update pass.
    a1->onFixed = [b] { b->SetActive(false); };
    a1->onUpdate = [b] { b->SetActive(true); };
    EXPECT_EQ(Frame(0.05), (Calls{"a1.F", "a1.U", "a2.U", "c.U", "b1.U", "co", "a1.L", "c.L", "b1.L"}));
    a1->onFixed = nullptr;
    a1->onUpdate = nullptr;

    // Enabled from an update: it starts in the next frame, not this one; a component added from an
    // update waits for the next frame too.
    b1->onUpdate = [dis, b] {
        dis->enabled = true;
        AddRec(b, "late");
    };
    EXPECT_EQ(Frame(0.02), (Calls{"a1.U", "a2.U", "c.U", "b1.U", "co", "a1.L", "c.L", "b1.L"}));
    b1->onUpdate = nullptr;
    EXPECT_EQ(Frame(0.03), (Calls{"dis.S", "late.S",                      //
                                  "a1.F", "c.F", "b1.F", "dis.F", "late.F",  //
                                  "a1.U", "a2.U", "c.U", "b1.U", "dis.U", "late.U", "co",
                                  "a1.L", "c.L", "b1.L", "dis.L", "late.L"}));

    // Moved under the inactive object: it stops; its own flag is unchanged. Moved back, it runs.
    bChild->transform()->SetParent(off->transform());
    EXPECT_TRUE(bChild->activeSelf());
    EXPECT_FALSE(bChild->activeInHierarchy());
    EXPECT_EQ(Frame(0.02), (Calls{"a1.U", "a2.U", "b1.U", "dis.U", "late.U", "co",  //
                                  "a1.L", "b1.L", "dis.L", "late.L"}));
    // The inactive object switched on: it starts, and its moved child runs again.
    off->SetActive(true);
    EXPECT_TRUE(bChild->activeInHierarchy());
    EXPECT_EQ(Frame(0.02), (Calls{"off.S", "a1.U", "a2.U", "c.U", "b1.U", "off.U", "dis.U", "late.U", "co",
                                  "a1.L", "c.L", "b1.L", "off.L", "dis.L", "late.L"}));

    // Destroyed during the late update: it still runs for the rest of the frame, then goes.
    c->onLate = [c] { Destroy(c); };
    Destroy(b1);
    EXPECT_EQ(Frame(0.005), (Calls{"a1.U", "a2.U", "c.U", "b1.U", "off.U", "dis.U", "late.U", "co",  //
                                   "a1.L", "c.L", "b1.L", "off.L", "dis.L", "late.L", "b1.D", "c.D"}));
    EXPECT_EQ(Frame(0.05), (Calls{"a1.F", "off.F", "dis.F", "late.F",  //
                                  "a1.U", "a2.U", "off.U", "dis.U", "late.U", "co",
                                  "a1.L", "off.L", "dis.L", "late.L"}));
}

TEST_F(DispatchOrderTest, ActiveInHierarchyFollowsEveryAncestor) {
    GameObject* root = GameObject::Create("root");
    GameObject* mid = GameObject::Create("mid");
    GameObject* leaf = GameObject::Create("leaf");
    mid->transform()->SetParent(root->transform());
    leaf->transform()->SetParent(mid->transform());
    Rec* r = AddRec(leaf, "leaf");

    root->SetActive(false);
    EXPECT_FALSE(leaf->activeInHierarchy());
    EXPECT_FALSE(r->isActiveAndEnabled());
    mid->SetActive(false);
    root->SetActive(true);
    EXPECT_FALSE(leaf->activeInHierarchy());  // still under an inactive parent
    mid->SetActive(true);
    EXPECT_TRUE(leaf->activeInHierarchy());
    EXPECT_TRUE(r->isActiveAndEnabled());

    // Detached from an inactive parent, it is active again; attached to one, it is not.
    mid->SetActive(false);
    leaf->transform()->SetParent(nullptr);
    EXPECT_TRUE(leaf->activeInHierarchy());
    leaf->transform()->SetParent(mid->transform());
    EXPECT_FALSE(leaf->activeInHierarchy());
    // A new object put under the inactive branch follows it, and follows it back on.
    GameObject* fresh = GameObject::Create("fresh");
    fresh->transform()->SetParent(leaf->transform(), false);
    EXPECT_FALSE(fresh->activeInHierarchy());
    mid->SetActive(true);
    EXPECT_TRUE(fresh->activeInHierarchy());
}

}  // namespace
