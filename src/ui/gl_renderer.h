// Drawing Dear ImGui's frames with OpenGL. The OpenGL 2 renderer (the fixed
// pipeline) by default: it compiles no shader programs, which a software
// renderer would do before the first frame. The OpenGL 3 renderer where it is
// asked for and the context offers version 3 or later, and in a core-profile
// context, which has no fixed pipeline. Both draw the same pixels. Needs the
// window's OpenGL context to be current on the calling thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "base/error.h"
#include "ui/image.h"
#include "ui/palette.h"
#include "ui/window_host.h"

namespace zundel {

class GlRenderer {
public:
    GlRenderer() = default;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;
    ~GlRenderer();

    // Picks and starts the renderer; `modern` asks for OpenGL 3.
    [[nodiscard]] Status start(bool modern);
    void newFrame();
    // Clears the framebuffer with `clear` and draws the frame's draw data.
    void render(Colour clear, int framebufferWidth, int framebufferHeight);
    std::optional<Texture> upload(const RgbaImage& image);
    // Uploads the toolkit's font atlas anew, after its fonts were rebuilt.
    void reloadFonts();
    std::string_view name() const { return modern_ ? "OpenGL 3" : "OpenGL 2"; }

private:
    bool started_ = false;
    bool modern_ = false;
    std::vector<unsigned int> textures_;
};

}  // namespace zundel
