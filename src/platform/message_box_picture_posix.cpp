/*
 * Builds the error box as pixels in memory, from text to finished picture. The text is first
 * wrapped to a maximum width, then the layout is computed from the wrapped lines, and the renderer
 * paints background, icon, text and button in that order, each over the last. Wrapping can use the
 * same font measurement as layout and drawing, which is what keeps the lines inside the box. A
 * font must have been loaded before anything is measured or drawn.
 */
#include "platform/message_box_picture_posix.h"

#include <algorithm>
#include <cmath>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace zundel::platform::messageBox {

namespace {

// Projects the point onto the line through a and b and clamps the position to 0..1, so that beyond
// an end the distance is to that end point. The two ends must differ, because their squared
// distance is the divisor.
float segmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(ax + t * dx - px, ay + t * dy - py);
}

// Smooths edges by distance: each pixel is sampled at its centre, and 0.5 minus the signed
// distance to a shape's edge is its coverage. A centre exactly on the edge gets half the colour,
// one half a pixel inside gets all of it.
void drawErrorIcon(Picture& picture, int left, int top) {
    float c = kIconSize / 2.0f;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            float px = x + 0.5f, py = y + 0.5f;
            float disc = std::hypot(px - c, py - c) - (c - 0.5f);
            picture.blend(left + x, top + y, kIconRed, 0.5f - disc);
            float arm = 7.0f;
            // Distance to the nearer of the two diagonals, less half the stroke's thickness, so
            // the strokes are 3.6 pixels wide with round ends.
            float cross = std::min(segmentDistance(px, py, c - arm, c - arm, c + arm, c + arm),
                                   segmentDistance(px, py, c - arm, c + arm, c + arm, c - arm)) - 1.8f;
            if (disc < 0) picture.blend(left + x, top + y, kWhite, 0.5f - cross);
        }
    }
}

}  // namespace

char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // Continuation bytes (0x80 to 0xBF) cannot start a character, and 0xC0 and 0xC1 could only
    // start overlong forms, so they get length 0.
    std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the first byte's payload bits. For C3 A9 the mask is 0x7F >> 2 = 0x1F, which leaves 3;
    // the loop then gives (3 << 6) | 0x29 = 0xE9.
    char32_t value = b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Skips only the first byte, so a valid character that follows a broken sequence is
            // still decoded.
            ++i;
            return 0xFFFD;
        }
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return value;
}

bool TextFace::load(std::string_view fontFile, float pixels) {
    if (fontFile.empty()) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(fontFile.data());
    if (stbtt_InitFont(&info_, bytes, stbtt_GetFontOffsetForIndex(bytes, 0)) == 0) return false;
    scale_ = stbtt_ScaleForPixelHeight(&info_, pixels);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&info_, &ascent, &descent, &gap);
    ascent_ = ascent * scale_;
    // The descent is negative for a font that reaches below the baseline, so subtracting it adds
    // to the height. The factor spreads the lines by another 15 percent.
    lineHeight_ = (ascent - descent + gap) * scale_ * 1.15f;
    return true;
}

float TextFace::measure(std::string_view text) const {
    float x = 0;
    char32_t previous = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = nextCodePoint(text, i);
        x += advance(previous, c);
        previous = c;
    }
    return x;
}

// Moves the pen by the same kerning and advance widths as measure(), so a text takes up the width
// that was measured for it.
void TextFace::draw(Picture& picture, float x, float baseline, std::string_view text, Colour colour) const {
    char32_t previous = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = nextCodePoint(text, i);
        if (previous != 0) x += kern(previous, c);
        // The glyph is rasterised at the pen's fraction and placed at its whole part: at x = 10.25
        // the shift is 0.25 and the bitmap starts at 10 + x0. Rounding the pen instead would make
        // the letter spacing uneven.
        float shiftX = x - std::floor(x);
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBoxSubpixel(&info_, int(c), scale_, scale_, shiftX, 0, &x0, &y0, &x1, &y1);
        int w = x1 - x0, h = y1 - y0;
        // A space has an empty box: nothing is drawn, but the pen still advances below.
        if (w > 0 && h > 0) {
            std::vector<unsigned char> glyph(static_cast<std::size_t>(w * h));
            stbtt_MakeCodepointBitmapSubpixel(&info_, glyph.data(), w, h, w, scale_, scale_, shiftX, 0, int(c));
            int left = int(std::floor(x)) + x0;
            int top = int(std::lround(baseline)) + y0;
            for (int gy = 0; gy < h; ++gy)
                for (int gx = 0; gx < w; ++gx)
                    picture.blend(left + gx, top + gy, colour, glyph[gy * w + gx] / 255.0f);
        }
        int advanceWidth, leftBearing;
        stbtt_GetCodepointHMetrics(&info_, int(c), &advanceWidth, &leftBearing);
        x += advanceWidth * scale_;
        previous = c;
    }
}

float TextFace::kern(char32_t a, char32_t b) const { return stbtt_GetCodepointKernAdvance(&info_, int(a), int(b)) * scale_; }

float TextFace::advance(char32_t previous, char32_t c) const {
    int advanceWidth, leftBearing;
    stbtt_GetCodepointHMetrics(&info_, int(c), &advanceWidth, &leftBearing);
    return (previous != 0 ? kern(previous, c) : 0.0f) + advanceWidth * scale_;
}

// Fills each line greedily. Every paragraph yields at least one line, so empty text gives one
// empty line and a trailing line feed adds an empty line at the end.
std::vector<std::string> wrapLines(std::string_view text, float maxWidth,
                                   const std::function<float(std::string_view)>& measure) {
    std::vector<std::string> lines;
    while (true) {
        std::size_t feed = text.find('\n');
        std::string_view paragraph = text.substr(0, feed);
        std::string line;
        std::size_t i = 0;
        while (i <= paragraph.size()) {
            std::size_t space = paragraph.find(' ', i);
            std::string_view word = paragraph.substr(i, space == std::string_view::npos ? std::string_view::npos : space - i);
            std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
            // The test for an empty line keeps a too-wide first word from leaving a blank line
            // before it.
            if (measure(candidate) > maxWidth && !line.empty()) {
                // The word starts a line of its own.
                lines.push_back(std::move(line));
                candidate = std::string(word);
            }
            line = std::move(candidate);
            // A word wider than the whole line is cut by characters.
            while (measure(line) > maxWidth) {
                // Finds the longest prefix that fits, stepping by whole code points so that no
                // UTF-8 sequence is split. The rest stays in the line, where the next word can
                // still join it.
                std::size_t cut = 0, k = 0;
                while (k < line.size()) {
                    std::size_t next = k;
                    nextCodePoint(line, next);
                    if (measure(std::string_view(line).substr(0, next)) > maxWidth) break;
                    k = cut = next;
                }
                // Erasing nothing would repeat this loop forever, so such a line stays too wide.
                if (cut == 0) break;  // not even one character fits
                lines.push_back(line.substr(0, cut));
                line.erase(0, cut);
            }
            if (space == std::string_view::npos) break;
            i = space + 1;
        }
        lines.push_back(std::move(line));
        if (feed == std::string_view::npos) break;
        text.remove_prefix(feed + 1);
    }
    return lines;
}

Layout layoutBox(const std::vector<std::string>& lines, const TextFace& face) {
    Layout layout;
    float widest = 0;
    for (const auto& line : lines) widest = std::max(widest, face.measure(line));
    int textHeight = int(std::ceil(lines.size() * face.lineHeight()));
    layout.textLeft = kMargin + kIconSize + kIconGap;
    layout.textTop = kMargin + 4;
    // The text starts at 16 + 32 + 14 = 62. A widest line of 200 needs 62 + 200 + 16 + 8 = 286 and
    // gets the minimum of 320; one of 400 gets 486.
    layout.width = std::max(kMinWidth, layout.textLeft + int(std::ceil(widest)) + kMargin + 8);
    // Short text must not pull the button up into the icon, whose bottom is at 48. With the
    // content ending there, the height is 48 + 16 + 26 + 12 = 102 and the button's top is 64.
    int contentBottom = std::max(kMargin + kIconSize, layout.textTop + textHeight);
    layout.height = contentBottom + kMargin + kButtonHeight + 12;
    layout.buttonX = layout.width - 12 - kButtonWidth;
    layout.buttonY = layout.height - 12 - kButtonHeight;
    return layout;
}

bool onButton(const Layout& layout, int x, int y) {
    return x >= layout.buttonX && x < layout.buttonX + kButtonWidth && y >= layout.buttonY &&
           y < layout.buttonY + kButtonHeight;
}

void renderBox(Picture& picture, const Layout& layout, const std::vector<std::string>& lines, const TextFace& face,
               bool pressed) {
    picture.fillRect(0, 0, layout.width, layout.height, kBackground);
    drawErrorIcon(picture, kMargin, kMargin);
    float baseline = layout.textTop + face.ascent();
    for (const auto& line : lines) {
        face.draw(picture, float(layout.textLeft), baseline, line, kInk);
        baseline += face.lineHeight();
    }
    int bx = layout.buttonX, by = layout.buttonY;
    picture.fillRect(bx, by, kButtonWidth, kButtonHeight, kButtonBorder);
    // Covers all but a one-pixel rim of the rectangle before it, which remains as the border.
    picture.fillRect(bx + 1, by + 1, kButtonWidth - 2, kButtonHeight - 2, pressed ? kButtonPressed : kButtonFill);
    float labelWidth = face.measure("OK");
    face.draw(picture, bx + (kButtonWidth - labelWidth) / 2, by + (kButtonHeight - kTextPixels) / 2 + face.ascent(),
              "OK", kInk);
}

}  // namespace zundel::platform::messageBox
