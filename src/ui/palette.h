// The window's colours (8-bit sRGB, fully opaque).
#pragma once

#include <cstdint>

namespace zundel {

struct Colour {
    std::uint8_t r, g, b;
    friend constexpr bool operator==(Colour, Colour) = default;
};

namespace Palette {
// Clear colour, window and panel fill, fill of both views' frames.
inline constexpr Colour Background{14, 18, 18};
// Default colour of all text, the status line.
inline constexpr Colour Text{170, 170, 170};
// The failure headline and the product name shown in place of a missing logo.
inline constexpr Colour Title{255, 238, 213};
// Progress bar fill, busy spinner, selection background.
inline constexpr Colour Accent{25, 162, 208};
// The extreme background: the progress bar's empty track.
inline constexpr Colour Track{19, 23, 24};
// The percentage under the bar and the build-and-system line: about 5.4:1
// against the background, readable in small text at 96 DPI.
inline constexpr Colour Muted{134, 138, 138};
// The failure details.
inline constexpr Colour Error{209, 107, 94};
}  // namespace Palette

// Colours of the toolkit's standard visuals that the views rely on.
namespace standardColour {
inline constexpr Colour Hyperlink{90, 170, 255};
inline constexpr Colour Button{60, 60, 60};
inline constexpr Colour ButtonHovered{70, 70, 70};
inline constexpr Colour ButtonPressed{55, 55, 55};
}  // namespace standardColour

}  // namespace zundel
