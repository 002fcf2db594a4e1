#include "ui/prepared_assets.h"

#include <system_error>

#include "ui/logo_block.h"

namespace zundel {

PreparedAssets::~PreparedAssets() {
    finish();
    if (made_.atlas != nullptr) IM_DELETE(made_.atlas);
}

void PreparedAssets::start(float scale) {
    if (started_) return;
    started_ = true;
    scale_ = scale;
    try {
        thread_ = std::thread([this, scale] {
            ImFontAtlas* atlas = IM_NEW(ImFontAtlas)();
            Ui fonts = addFonts(*atlas, scale);
            // What the renderer asks of the atlas at the first frame.
            unsigned char* pixels = nullptr;
            int width = 0, height = 0;
            atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
            auto logo = decodePng(LogoBlock::pictureFor(scale));
            made_.atlas = atlas;
            made_.fonts = fonts;
            if (logo) made_.logo = std::move(*logo);
            // The window's icon, decoded once per process, which the host
            // asks for right after the factory.
            static_cast<void>(applicationIcon());
        });
    } catch (const std::system_error&) {
        // No thread: the window builds its fonts itself, a little later.
        started_ = false;
    }
}

void PreparedAssets::finish() {
    if (thread_.joinable()) thread_.join();
}

std::optional<PreparedAssets::Made> PreparedAssets::take(float scale) {
    if (!started_) return std::nullopt;
    finish();
    started_ = false;
    if (scale != scale_ || made_.atlas == nullptr) return std::nullopt;
    Made made = std::move(made_);
    made_ = Made();
    return made;
}

}  // namespace zundel
