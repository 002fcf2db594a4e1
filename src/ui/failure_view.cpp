#include "ui/failure_view.h"

#include <imgui_internal.h>

#include <algorithm>

#include "base/header_line.h"
#include "base/locations.h"
#include "platform/desktop.h"
#include "ui/logo_block.h"
#include "ui/texts.h"
#include "ui/widgets.h"

namespace zundel::FailureView {

namespace {
constexpr float kDetailsMaxHeight = 96.0f;
}

Actions defaultActions() {
    Actions actions;
    // The toolkit puts the text on the system clipboard as Unicode text; a
    // clipboard that cannot be written is given up silently.
    actions.copyToClipboard = [](const std::string& text) { ImGui::SetClipboardText(text.c_str()); };
    actions.openLogFolder = [] {
        // The directory of the log file, created if it is missing.
        auto directory = Locations::commonDirectory();
        if (directory) (void)platform::openFolder(*directory);
    };
    actions.openLink = [](const std::string& url) { (void)platform::openUrl(url); };
    return actions;
}

std::string clipboardText(std::string_view details, std::string_view header) {
    std::string text(uiTexts::headline);
    text += '\n';
    text += details;
    text += '\n';
    text += header;
    return text;
}

void show(const Ui& ui, const Inputs& inputs, const Actions& actions) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::GetContentRegionAvail().x;
    const float left = ImGui::GetCursorPosX();

    // The centred column: logo block, space, headline.
    LogoBlock::show(ui, width, inputs.logo);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ui.px(14));
    ImGui::SetCursorPosX(left + (width - widgets::textWidth(ui.headline, uiTexts::headline)) / 2);
    ImGui::PushFont(ui.headline);
    ImGui::PushStyleColor(ImGuiCol_Text, toImVec4(Palette::Title));
    ImGui::TextUnformatted(uiTexts::headline.data(), uiTexts::headline.data() + uiTexts::headline.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ui.px(10));

    // The details: at most 96 high, scrolling vertically when taller, as
    // small as the text when shorter.
    float wrap = width;
    float contentHeight = widgets::wrappedTextHeight(inputs.details, ui.body, wrap);
    const bool scrolls = contentHeight > ui.px(kDetailsMaxHeight);
    if (scrolls) wrap = width - style.ScrollbarSize;
    ImGui::BeginChild("details", ImVec2(width, std::min(contentHeight, ui.px(kDetailsMaxHeight))), false,
                      scrolls ? 0 : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    widgets::selectableText("details", inputs.details, ui.body, Palette::Error, wrap);
    ImGui::EndChild();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ui.px(8));

    widgets::selectableText("header", inputs.header, ui.small, Palette::Muted, width);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ui.px(14));

    // The buttons, separated by the standard spacing.
    if (widgets::button(ui, "copy", inputs.copied ? uiTexts::copied : uiTexts::copy, inputs.focus)) {
        actions.copyToClipboard(clipboardText(inputs.details, inputs.header));
        inputs.copied = true;
    }
    ImGui::SameLine(0.0f, style.ItemSpacing.x);
    if (widgets::button(ui, "open-log-folder", uiTexts::openLogFolder, inputs.focus)) actions.openLogFolder();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ui.px(12));

    // The support row: the request, then the link, which continues on the
    // next line when it does not fit after the request.
    ImGui::PushFont(ui.body);
    ImGui::TextUnformatted(uiTexts::supportRequest.data(),
                           uiTexts::supportRequest.data() + uiTexts::supportRequest.size());
    ImGui::PopFont();
    const std::string address = supportPageAddress();
    const float gap = ui.px(4);
    const float afterRequest = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
    if (afterRequest + gap + widgets::textWidth(ui.body, address) <= left + width) ImGui::SameLine(0.0f, gap);
    if (widgets::hyperlink(ui, "support-link", address, inputs.focus)) actions.openLink(supportPageUrl());
}

}  // namespace zundel::FailureView
