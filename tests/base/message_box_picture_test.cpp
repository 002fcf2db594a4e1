// Linux: the error message box's text wrapping and its picture, without X.
#include "platform/message_box_picture_posix.h"

#include <gtest/gtest.h>

#include <random>

#include "support/test_support.h"

namespace zundel::platform::messageBox {
namespace {

// One unit per code point: widths that any text can be checked against.
float codePoints(std::string_view text) {
    float count = 0;
    for (std::size_t i = 0; i < text.size();) {
        nextCodePoint(text, i);
        ++count;
    }
    return count;
}

std::vector<std::string> wrap(std::string_view text, float width) { return wrapLines(text, width, codePoints); }

TEST(MessageBoxWrap, AtWordsThenInsideWordsWiderThanTheLine) {
    struct Case {
        const char* text;
        float width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", 10, {""}},
        {"one two three", 20, {"one two three"}},
        {"one two three", 7, {"one two", "three"}},
        {"one two three", 3, {"one", "two", "thr", "ee"}},
        {"a\nb c\n\nd", 10, {"a", "b c", "", "d"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        // Cyrillic: two bytes a character, never cut between them.
        {"Не удалось запустить", 8, {"Не", "удалось", "запустит", "ь"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wrap(c.text, c.width), c.lines);
    }
}

TEST(MessageBoxWrap, RandomTextsKeepEveryCharacterAndFitTheWidth) {
    // Words of one to twelve characters (ASCII and Cyrillic), blanks and
    // line feeds, wrapped at widths from 1 to 15.
    std::mt19937 random(7);
    const std::vector<std::string> letters = {"a", "b", "z", "Ж", "я", "\xE2\x82\xAC"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int words = std::uniform_int_distribution<int>(0, 12)(random);
        for (int w = 0; w < words; ++w) {
            if (w > 0) text += std::uniform_int_distribution<int>(0, 5)(random) == 0 ? "\n" : " ";
            const int length = std::uniform_int_distribution<int>(1, 12)(random);
            for (int k = 0; k < length; ++k)
                text += letters[std::uniform_int_distribution<std::size_t>(0, letters.size() - 1)(random)];
        }
        const float width = static_cast<float>(std::uniform_int_distribution<int>(1, 15)(random));
        SCOPED_TRACE(text + " at " + std::to_string(width));
        const auto lines = wrap(text, width);
        std::string kept, original;
        for (const auto& line : lines) {
            EXPECT_LE(codePoints(line), width) << line;
            for (char c : line) if (c != ' ' && c != '\n') kept += c;
        }
        for (char c : text) if (c != ' ' && c != '\n') original += c;
        EXPECT_EQ(kept, original);  // nothing lost, nothing reordered, no character cut
        // Each line break of the text starts a line of its own.
        std::size_t feeds = 0;
        for (char c : text) feeds += c == '\n';
        EXPECT_GE(lines.size(), feeds + 1);
    }
}

TEST(MessageBoxPicture, TheBoxFitsItsTextAndItsButtonIsWhereItIsDrawn) {
    const std::string font = test::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    TextFace face;
    ASSERT_TRUE(face.load(font, kTextPixels));
    const std::vector<std::string> lines =
        wrapLines("Не удалось запустить лаунчер: a reason long enough to be wrapped at least once, and then some more",
                  kMaxTextWidth, [&](std::string_view line) { return face.measure(line); });
    ASSERT_GE(lines.size(), 1u);
    const Layout layout = layoutBox(lines, face);
    EXPECT_GE(layout.width, kMinWidth);
    for (const auto& line : lines) EXPECT_LE(layout.textLeft + face.measure(line), layout.width - kMargin) << line;
    EXPECT_TRUE(onButton(layout, layout.buttonX, layout.buttonY));
    EXPECT_TRUE(onButton(layout, layout.buttonX + kButtonWidth - 1, layout.buttonY + kButtonHeight - 1));
    EXPECT_FALSE(onButton(layout, layout.buttonX - 1, layout.buttonY));
    EXPECT_FALSE(onButton(layout, layout.buttonX, layout.buttonY + kButtonHeight));

    // Pressed, the button's inside takes its pressed colour; text is drawn in ink.
    Picture picture(layout.width, layout.height, kBackground);
    renderBox(picture, layout, lines, face, true);
    auto at = [&](int x, int y) { return picture.data()[y * picture.width() + x]; };
    EXPECT_EQ(at(layout.buttonX + 3, layout.buttonY + 3), 0xCCE4F7u);
    renderBox(picture, layout, lines, face, false);
    EXPECT_EQ(at(layout.buttonX + 3, layout.buttonY + 3), 0xE5E5E5u);
    int inked = 0;
    for (int y = layout.textTop; y < layout.textTop + 20; ++y)
        for (int x = layout.textLeft; x < layout.width; ++x) inked += at(x, y) == 0x1C1C1Cu;
    EXPECT_GT(inked, 20) << "the first line's text is drawn";
}

}  // namespace
}  // namespace zundel::platform::messageBox
