// The one-line identification of build, system and moment that every error
// display carries, and the support page the displays point to.
#pragma once

#include <string>
#include <string_view>

namespace zundel {

// "Zundel {version} · {platform} {architecture} · {timestampUtc}", for
// example "Zundel 1-1.2.0-b37 · windows x64 · 2024-05-01 12:00:00 UTC" (the
// version text is the build setting ZUNDEL_VERSION_TEXT).
std::string headerLine();

// The same line for a given time stamp text.
std::string headerLineAt(std::string_view timestamp);

// The support page as shown to the user: the support host followed by
// "/support/info", without a scheme.
std::string supportPageAddress();

// The support page as opened in the browser: "https://" and the address.
std::string supportPageUrl();

}  // namespace zundel
