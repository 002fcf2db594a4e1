// Linux: the error message box's picture, drawn in memory without X: its
// sizes and colours, the text's font, wrapping and drawing, the error icon,
// and where everything goes. message_box_posix.cpp shows it in a window.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace zundel::platform::messageBox {

constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kIconGap = 14;
constexpr int kMaxTextWidth = 520;
constexpr int kMinWidth = 320;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr float kTextPixels = 15.0f;

struct Colour {
    std::uint8_t r, g, b;
};
constexpr Colour kBackground{240, 240, 240};
constexpr Colour kInk{28, 28, 28};
constexpr Colour kIconRed{204, 48, 48};
constexpr Colour kWhite{255, 255, 255};
constexpr Colour kButtonFill{229, 229, 229};
constexpr Colour kButtonPressed{204, 228, 247};
constexpr Colour kButtonBorder{0, 120, 215};

// Decodes one code point; invalid bytes give U+FFFD and advance by one.
char32_t nextCodePoint(std::string_view text, std::size_t& i);

// Pixels 0xRRGGBB, row by row.
class Picture {
public:
    Picture(int width, int height, Colour fill) : width_(width), height_(height), pixels_(width * height, pack(fill)) {}

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t* data() { return pixels_.data(); }

    void fillRect(int x, int y, int w, int h, Colour c) {
        for (int yy = std::max(0, y); yy < std::min(height_, y + h); ++yy)
            for (int xx = std::max(0, x); xx < std::min(width_, x + w); ++xx) pixels_[yy * width_ + xx] = pack(c);
    }

    // Blends `c` with coverage 0..1.
    void blend(int x, int y, Colour c, float coverage) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0.0f) return;
        coverage = std::min(coverage, 1.0f);
        std::uint32_t& p = pixels_[y * width_ + x];
        auto mix = [&](int shift, std::uint8_t top) {
            float below = static_cast<float>((p >> shift) & 0xFF);
            return static_cast<std::uint32_t>(std::lround(below + (top - below) * coverage)) << shift;
        };
        p = mix(16, c.r) | mix(8, c.g) | mix(0, c.b);
    }

private:
    static std::uint32_t pack(Colour c) { return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b; }
    int width_, height_;
    std::vector<std::uint32_t> pixels_;
};

// The text's font, rasterised by stb_truetype.
class TextFace {
public:
    // Loads the font (a TrueType file's bytes, which must outlive the face)
    // at `pixels` high; false when it cannot be read.
    bool load(std::string_view fontFile, float pixels);

    float ascent() const { return ascent_; }
    float lineHeight() const { return lineHeight_; }

    // The width of `text` in pixels, kerning included.
    float measure(std::string_view text) const;

    // Draws `text` with its baseline at `baseline`, from `x` on.
    void draw(Picture& picture, float x, float baseline, std::string_view text, Colour colour) const;

private:
    float kern(char32_t a, char32_t b) const;
    float advance(char32_t previous, char32_t c) const;

    stbtt_fontinfo info_{};
    float scale_ = 1, ascent_ = 0, lineHeight_ = 0;
};

// Splits the text at line feeds and wraps each line at word boundaries (or,
// for a word wider than the whole line, between its characters), by the
// widths `measure` gives.
std::vector<std::string> wrapLines(std::string_view text, float maxWidth,
                                   const std::function<float(std::string_view)>& measure);

// Where everything of the box goes, in pixels.
struct Layout {
    int width, height;
    int textLeft, textTop;
    int buttonX, buttonY;
};

// The box for `lines` of text drawn with `face`.
Layout layoutBox(const std::vector<std::string>& lines, const TextFace& face);

// Whether the point lies on the box's button.
bool onButton(const Layout& layout, int x, int y);

// The whole box, its button pressed or not.
void renderBox(Picture& picture, const Layout& layout, const std::vector<std::string>& lines, const TextFace& face,
               bool pressed);

}  // namespace zundel::platform::messageBox
