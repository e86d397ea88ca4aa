// PanelFixture: a started game root in English and helpers that wire a panel component to fresh labels
// and buttons, as the menu scene does.
#pragma once

#include <string>

#include "platform/ui/UI.h"
#include "progression/GameFixture.h"
#include "text/TextLanguage.h"

class PanelFixture : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        Root().TL->setCurrentLn("US");
        ClearRequests();
    }

    // A label or button on its own object, referred to by the panel's field.
    static eng::Text* NewLabel(eng::Ref<eng::Text>& field) {
        auto* t = eng::GameObject::Create("label")->AddComponent<eng::Text>();
        field = t;
        return t;
    }
    static eng::Button* NewButton(eng::Ref<eng::Button>& field) {
        auto* b = eng::GameObject::Create("button")->AddComponent<eng::Button>();
        field = b;
        return b;
    }
    template <class P>
    static P* NewPanel() {
        return eng::GameObject::Create("panel")->AddComponent<P>();
    }
};
