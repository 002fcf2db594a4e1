// Pictures and the font, embedded at build time.
#pragma once

#include <string_view>

namespace zundel::assets {

// The application icon: 256 x 256, 8-bit RGBA PNG.
std::string_view iconPng();
// The logo: 270 x 79, 8-bit RGBA PNG.
std::string_view logoPng();
// The logo drawn at twice the size: 540 x 158, 8-bit palette PNG with
// transparency.
std::string_view logo2xPng();
// The proportional sans-serif font (TrueType) of all text, covering Latin and
// Cyrillic with the dashes and "№"; subset to the characters the window uses.
std::string_view uiFont();

}  // namespace zundel::assets
