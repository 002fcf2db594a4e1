// What the window's first frame needs that can be made while the system
// opens the window: the fonts' atlas for the window's scale, rasterised, the
// logo picture for that scale, decoded, and the window's icon, decoded.
// Opening the window takes far longer than all three, so on a second
// processor they cost the first frame nothing.
//
// Threading: start, take and the destructor run on the main thread; the
// preparing thread touches only what it makes, and the embedded font, glyph
// sets and pictures, whose first use is safe from any thread. The atlas is
// built without a toolkit context (each thread has its own current context).
#pragma once

#include <imgui.h>

#include <optional>
#include <thread>

#include "ui/image.h"
#include "ui/theme.h"

namespace zundel {

class PreparedAssets {
public:
    PreparedAssets() = default;
    PreparedAssets(const PreparedAssets&) = delete;
    PreparedAssets& operator=(const PreparedAssets&) = delete;
    // Waits for the preparing thread; frees what was not taken.
    ~PreparedAssets();

    // Starts preparing for `scale` physical pixels per logical pixel. Once
    // only: later calls do nothing. Where no thread can be started, nothing
    // is prepared and the window makes it all itself.
    void start(float scale);

    struct Made {
        // Built (glyphs rasterised, RGBA pixels made), allocated with IM_NEW:
        // for installTheme, which hands it to the context.
        ImFontAtlas* atlas = nullptr;
        // addFonts' result for the atlas.
        Ui fonts;
        // The logo for the scale (LogoBlock::pictureFor), when it decoded.
        std::optional<RgbaImage> logo;
    };

    // What was prepared for `scale`, waiting for the thread to finish; none
    // when nothing was started, or for another scale (the window's scale
    // changed on the way). The caller owns the atlas. Once only.
    std::optional<Made> take(float scale);

private:
    void finish();

    std::thread thread_;
    bool started_ = false;
    float scale_ = 0.0f;
    Made made_;
};

}  // namespace zundel
