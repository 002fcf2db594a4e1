// UTF-8 <-> UTF-16 conversions for the Windows implementations.
#pragma once

#include <string>
#include <string_view>

namespace zundel::platform::win {

// UTF-16 from UTF-8; invalid input bytes become U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-8 from UTF-16; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace zundel::platform::win
