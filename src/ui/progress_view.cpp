/*
 * Draws the progress screen from top to bottom: logo, status row with an optional spinner, bar and
 * percentage. Each part starts where the toolkit's cursor was left by the one before, so their
 * order is the layout. The status text goes straight to the draw list, and its row is then
 * reserved by hand.
 */
#include "ui/progress_view.h"

#include <algorithm>
#include <string>

#include "ui/logo_block.h"
#include "ui/widgets.h"

namespace zundel::ProgressView {

namespace {
constexpr float kSpinnerSide = 13.0f;
constexpr float kSpinnerGap = 6.0f;
}  // namespace

// Centres spinner, gap and text as one unit. At scale 1, 400 available and 100 of text while busy
// give (400 - 119) / 2 = 140.5; a line too wide starts at 0.
float statusIndent(const Ui& ui, float availableWidth, float textWidth, bool busy) {
    float spinner = busy ? ui.px(kSpinnerSide + kSpinnerGap) : 0.0f;
    return std::max(0.0f, (availableWidth - (textWidth + spinner)) / 2);
}

void show(WindowHost& host, const Ui& ui, const Inputs& inputs) {
    const float width = ImGui::GetContentRegionAvail().x;
    const float left = ImGui::GetCursorPosX();

    // The centred column: logo block, space, status row.
    LogoBlock::show(ui, width, inputs.logo);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ui.px(20));

    ImFont* font = ui.body;
    const float textWidth = widgets::textWidth(font, inputs.statusLine);
    const float side = ui.px(kSpinnerSide);
    // The taller of spinner and text sets the height, and each is centred in it.
    const float rowHeight = std::max(inputs.busy ? side : 0.0f, font->FontSize);
    ImGui::SetCursorPosX(left + statusIndent(ui, width, textWidth, inputs.busy));
    const ImVec2 row = ImGui::GetCursorScreenPos();
    float textX = row.x;
    if (inputs.busy) {
        widgets::spinner(host, ui, ImVec2(row.x, row.y + (rowHeight - side) / 2), side);
        textX += side + ui.px(kSpinnerGap);
    }
    // Never wrapped: a line wider than the window runs past its right edge,
    // where the window cuts it off.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y));
    list->AddText(font, font->FontSize, ImVec2(textX, row.y + (rowHeight - font->FontSize) / 2),
                  toImU32(Palette::Text), inputs.statusLine.data(),
                  inputs.statusLine.data() + inputs.statusLine.size());
    list->PopClipRect();
    // Draw list calls do not advance the layout cursor; without this item the bar would overlap
    // the status row.
    ImGui::Dummy(ImVec2(0.0f, rowHeight));

    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ui.px(14));
    widgets::progressBar(ui, inputs.fraction);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ui.px(6));

    // The percentage, right-aligned; an empty label keeps the row's height.
    std::string percent = inputs.fraction ? widgets::percentText(*inputs.fraction) : std::string();
    ImGui::PushFont(ui.small);
    // Measured in the font pushed above, so the text ends at the column's right edge.
    ImGui::SetCursorPosX(left + width - widgets::textWidth(ui.small, percent));
    ImGui::PushStyleColor(ImGuiCol_Text, toImVec4(Palette::Muted));
    ImGui::TextUnformatted(percent.data(), percent.data() + percent.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

}  // namespace zundel::ProgressView
