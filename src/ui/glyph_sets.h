// The characters each text style's font holds, as Dear ImGui glyph ranges
// (pairs, ended by 0). Body text shows texts from outside the program (status
// lines with file names, error chains with the system's own messages), so its
// font holds every character the window can show. The other styles draw texts
// the program knows: their fonts hold those texts' characters only, taken from
// the texts themselves, so a changed text cannot miss a glyph. Fewer glyphs
// make a smaller atlas, built and uploaded sooner.
//
// Each set is built on first use and lives for the process, as the font atlas
// requires of its ranges. Main thread only.
#pragma once

#include <imgui.h>

namespace zundel::glyphs {

// Body text: Latin with its first supplement and extension, Cyrillic with its
// supplement, the dashes, quotation marks and other general punctuation, "№",
// "€", "™", arrows and the replacement character.
const ImWchar* everyCharacter();

// Small text: the build-and-system line and the percentage under the bar;
// Basic Latin (every digit, so any time stamp and any number) and the line's
// other characters.
const ImWchar* smallText();

// The failure view's headline.
const ImWchar* headline();

// The product name shown in place of a missing logo.
const ImWchar* productName();

}  // namespace zundel::glyphs
