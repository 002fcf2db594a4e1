// The widgets the two views are made of, drawn with Dear ImGui's primitives
// where its own widgets look different from what the window needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/focus_ring.h"
#include "ui/palette.h"
#include "ui/theme.h"
#include "ui/window_host.h"

namespace zundel::widgets {

// The width of `text` laid out on one line in `font`.
float textWidth(ImFont* font, std::string_view text);

// The busy spinner in a square of side `side` at `topLeft` (screen position):
// an open arc of radius side / 2 - 2 (logical), 3 wide, in Palette::Accent,
// whose start turns once per second and whose end lies 240 degrees times
// sin(time) from the start. Asks for the next frame at once. Not an item: the
// caller makes room for it.
void spinner(WindowHost& host, const Ui& ui, ImVec2 topLeft, float side);

// The arc the spinner draws at `seconds`: start and end angles in radians.
struct SpinnerArc {
    float start;
    float end;
};
SpinnerArc spinnerArc(double seconds);

// A progress bar as wide as the available width (at least 96), 5 high: the
// track in Palette::Track, the fill in Palette::Accent from the left, at least
// 5 wide, both with corner radius 3. The fraction is clamped to 0..1 here.
void progressBar(const Ui& ui, std::optional<float> fraction);

// The fill width of a bar `outerWidth` wide and `height` high for `fraction`.
float progressFillWidth(float outerWidth, float height, float rounding, std::optional<float> fraction);

// The fraction times 100, rounded to the nearest whole number (halves away
// from zero), without decimals, followed by "%": "43%". Not clamped.
std::string percentText(float fraction);

// A standard button: body text, padding 4 x 1, at least 18 high, fill 60
// (70 hovered, 55 pressed), corner radius 2 (3 hovered). True when clicked.
// With a focus ring it is a focus stop, outlined in Palette::Accent while it
// has the focus, and a press of the focused item counts as a click.
bool button(const Ui& ui, const char* id, std::string_view label, FocusRing* focus = nullptr);

// A hyperlink in body text, colour 90, 170, 255, underlined while the pointer
// is over it, with a hand-shaped pointer. True when clicked. A focus stop
// like the button.
bool hyperlink(const Ui& ui, const char* id, std::string_view text, FocusRing* focus = nullptr);

// A label wrapped at `wrapWidth` whose text can be selected with the mouse
// and copied with Ctrl+C (one selection in the window at a time).
void selectableText(const char* id, std::string_view text, ImFont* font, Colour colour, float wrapWidth);

// The height of `text` wrapped at `wrapWidth` in `font`, as selectableText
// lays it out.
float wrappedTextHeight(std::string_view text, ImFont* font, float wrapWidth);

}  // namespace zundel::widgets
