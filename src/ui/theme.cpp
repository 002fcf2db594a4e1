#include "ui/theme.h"

#include "ui/assets.h"
#include "ui/glyph_sets.h"

namespace zundel {

namespace {

ImFont* addFont(ImFontAtlas& atlas, float logicalSize, float scale, const ImWchar* characters) {
    std::string_view font = assets::uiFont();
    ImFontConfig config;
    // The bytes are the program's own, embedded: the atlas must not free them.
    config.FontDataOwnedByAtlas = false;
    config.OversampleH = 3;
    config.OversampleV = 1;
    return atlas.AddFontFromMemoryTTF(const_cast<char*>(font.data()), static_cast<int>(font.size()),
                                      logicalSize * scale, &config, characters);
}

void installStyle(float scale) {
    // From the standard visuals, so that a second call does not scale twice.
    ImGuiStyle& style = ImGui::GetStyle();
    style = ImGuiStyle();
    ImGui::StyleColorsDark(&style);
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_Text] = toImVec4(Palette::Text);
    colours[ImGuiCol_WindowBg] = toImVec4(Palette::Background);
    colours[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);  // children show the window fill
    colours[ImGuiCol_PopupBg] = toImVec4(Palette::Background);
    colours[ImGuiCol_FrameBg] = toImVec4(Palette::Track);
    colours[ImGuiCol_TextSelectedBg] = toImVec4(Palette::Accent);
    colours[ImGuiCol_Button] = toImVec4(standardColour::Button);
    colours[ImGuiCol_ButtonHovered] = toImVec4(standardColour::ButtonHovered);
    colours[ImGuiCol_ButtonActive] = toImVec4(standardColour::ButtonPressed);
    colours[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    colours[ImGuiCol_Border] = ImVec4(0, 0, 0, 0);

    style.WindowPadding = ImVec2(0, 0);
    style.WindowBorderSize = 0;
    style.WindowRounding = 0;
    style.ChildBorderSize = 0;
    style.ChildRounding = 3;  // non-interactive frames
    style.FrameBorderSize = 0;
    style.FrameRounding = 2;  // buttons at rest
    style.FramePadding = ImVec2(4, 1);
    style.ItemSpacing = ImVec2(8, 3);
    style.ItemInnerSpacing = ImVec2(4, 3);
    style.ScrollbarSize = 8;
    style.ScrollbarRounding = 3;
    style.GrabRounding = 2;
    style.ScaleAllSizes(scale);
}

}  // namespace

Ui addFonts(ImFontAtlas& atlas, float scale) {
    Ui ui;
    ui.scale = scale;
    // The first font added is the atlas's default one: body text.
    ui.body = addFont(atlas, kBodyTextSize, scale, glyphs::everyCharacter());
    ui.small = addFont(atlas, kSmallTextSize, scale, glyphs::smallText());
    ui.headline = addFont(atlas, kHeadlineTextSize, scale, glyphs::headline());
    ui.productName = addFont(atlas, kProductNameTextSize, scale, glyphs::productName());
    return ui;
}

Ui installTheme(float scale) {
    installStyle(scale);
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    Ui ui = addFonts(*io.Fonts, scale);
    io.FontDefault = ui.body;
    return ui;
}

Ui installTheme(float scale, ImFontAtlas* atlas, const Ui& fonts) {
    installStyle(scale);
    ImGuiIO& io = ImGui::GetIO();
    // The context frees its atlas with IM_DELETE when it ends; this one
    // takes its place.
    IM_DELETE(io.Fonts);
    io.Fonts = atlas;
    io.FontDefault = fonts.body;
    return fonts;
}

}  // namespace zundel
