// Decoded pictures.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zundel {

// 8-bit RGBA pixels, rows top to bottom; empty (0 x 0) when there is none.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    bool empty() const { return width == 0 || height == 0; }
};

// Decodes a PNG file to 8-bit RGBA.
[[nodiscard]] Result<RgbaImage> decodePng(std::string_view bytes);

// The application icon, decoded once per process on first use; empty when it
// cannot be decoded (the system's default icon then stays).
const RgbaImage& applicationIcon();

}  // namespace zundel
