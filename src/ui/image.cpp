/*
 * Turns PNG bytes in memory into pixels owned by a vector, with stb_image compiled privately here
 * for PNG input only.
 */
#include "ui/image.h"

#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

#include "ui/assets.h"

namespace zundel {

Result<RgbaImage> decodePng(std::string_view bytes) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                  static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) return fail(Error("decoding a PNG picture").because(stbi_failure_reason()));
    RgbaImage image;
    image.width = width;
    image.height = height;
    // The four requested channels give 4 bytes per pixel: 32 x 32 takes 4096. The copy lets stb's
    // buffer be freed next.
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return image;
}

const RgbaImage& applicationIcon() {
    // Static initialisation runs once even if two threads arrive together; the second waits.
    static const RgbaImage icon = [] {
        auto decoded = decodePng(assets::iconPng());
        return decoded ? std::move(*decoded) : RgbaImage{};
    }();
    return icon;
}

}  // namespace zundel
