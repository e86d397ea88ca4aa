// The names the server accepts are drawn with their own letters, not the stand-in "?".
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/render/Font.h"

TEST(FontGlyphs, PlayerNamesOfOtherScriptsHaveTheirLetters) {
    eng::render::FontAtlas font;
    ASSERT_TRUE(font.Load());
    // é ë É Ø ø ß ñ ç Å and the Cyrillic of "Маша", in both faces.
    const std::vector<std::uint32_t> letters = {0xE9, 0xEB, 0xC9, 0xD8,  0xF8,  0xDF,
                                                0xF1, 0xE7, 0xC5, 0x41C, 0x430, 0x448};
    for (int face : {eng::render::FontAtlas::Regular, eng::render::FontAtlas::Bold}) {
        const eng::render::Glyph question = font.Get(face, '?');
        for (std::uint32_t cp : letters) {
            const eng::render::Glyph g = font.Get(face, cp);
            EXPECT_FALSE(g.empty) << std::hex << cp;
            EXPECT_FALSE(g.u0 == question.u0 && g.v0 == question.v0) << std::hex << cp << " is drawn as ?";
        }
    }
}
