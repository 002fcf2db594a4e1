// The toolkit's dark theme with the window's changes, and its text styles.
#pragma once

#include <imgui.h>

#include "ui/palette.h"

namespace zundel {

inline ImU32 toImU32(Colour c, float alpha = 1.0f) {
    return IM_COL32(c.r, c.g, c.b, static_cast<int>(alpha * 255.0f + 0.5f));
}
inline ImVec4 toImVec4(Colour c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }

// Text styles, in logical pixels.
inline constexpr float kBodyTextSize = 13.0f;
inline constexpr float kSmallTextSize = 11.0f;
inline constexpr float kHeadlineTextSize = 16.0f;
inline constexpr float kProductNameTextSize = 22.0f;

// What the views draw with: the fonts of the text styles and the number of
// physical pixels per logical pixel.
struct Ui {
    ImFont* body = nullptr;
    ImFont* small = nullptr;
    ImFont* headline = nullptr;
    ImFont* productName = nullptr;
    float scale = 1.0f;

    // A length in logical pixels, in the toolkit's (physical) pixels.
    float px(float logical) const { return logical * scale; }
};

// Adds the fonts of the four text styles (each with the characters of
// ui/glyph_sets.h) for `scale` to `atlas`, the first of them, body text, as
// its default. Needs no ImGui context: another thread may build an atlas of
// its own.
Ui addFonts(ImFontAtlas& atlas, float scale);

// Forces the dark theme on the current ImGui context, installs the changed
// dark visuals and loads the fonts of the four text styles, all for `scale`.
// May be called again for a new scale: it starts from the standard visuals
// and an empty atlas, and the caller uploads the atlas anew.
Ui installTheme(float scale);

// The same with the fonts already added (by addFonts) to `atlas`, which takes
// the place of the context's own atlas and belongs to the context from then
// on; it must have been made with IM_NEW. `fonts` are addFonts' result.
Ui installTheme(float scale, ImFontAtlas* atlas, const Ui& fonts);

}  // namespace zundel
