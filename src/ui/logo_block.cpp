/*
 * Measures and draws the centred logo, or the product name in its place, with show taking its
 * dimensions from size so that layout and drawing agree.
 */
#include "ui/logo_block.h"

#include "base/build_settings.h"
#include "ui/assets.h"
#include "ui/widgets.h"

namespace zundel::LogoBlock {

namespace {
constexpr float kLogoWidth = 190.0f;
}

std::string_view pictureFor(float scale) { return scale >= 1.5f ? assets::logo2xPng() : assets::logoPng(); }

ImVec2 size(const Ui& ui, const std::optional<Texture>& logo) {
    // A zero width would divide by zero below, so it counts as no logo, here and in show.
    if (logo && logo->width > 0) {
        // A 380 x 100 picture gives 0.5, hence 190 x 50 logical pixels before ui.px.
        float scale = kLogoWidth / static_cast<float>(logo->width);
        return ImVec2(ui.px(kLogoWidth), ui.px(static_cast<float>(logo->height) * scale));
    }
    return ImVec2(widgets::textWidth(ui.productName, settings::kProductName), ui.productName->FontSize);
}

void show(const Ui& ui, float regionWidth, const std::optional<Texture>& logo) {
    ImVec2 blockSize = size(ui, logo);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (regionWidth - blockSize.x) / 2);
    if (logo && logo->width > 0) {
        // An image item does not react to clicks.
        ImGui::Image(logo->id, blockSize);
        return;
    }
    ImGui::PushFont(ui.productName);
    ImGui::PushStyleColor(ImGuiCol_Text, toImVec4(Palette::Title));
    ImGui::TextUnformatted(settings::kProductName.data(), settings::kProductName.data() + settings::kProductName.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

}  // namespace zundel::LogoBlock
