#pragma once

#include <optional>
#include <string_view>

#include "ui/theme.h"
#include "ui/window_host.h"

namespace zundel::LogoBlock {

// The logo drawn 190 wide, its height keeping the picture's aspect ratio, or
// without a logo the product name in size 22, Palette::Title; centred in a
// column `regionWidth` wide that starts at the cursor.
void show(const Ui& ui, float regionWidth, const std::optional<Texture>& logo);

// The logo picture (PNG) for `scale` physical pixels per logical pixel: the
// one drawn at twice the size from 1.5 up, where the other would be scaled up
// by 1.5 or more and look soft; below, the one at its own size.
std::string_view pictureFor(float scale);

// The size the logo block takes, in toolkit pixels.
ImVec2 size(const Ui& ui, const std::optional<Texture>& logo);

}  // namespace zundel::LogoBlock
