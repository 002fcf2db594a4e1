/*
 * Draws the window's controls straight into the current ImGui window's draw list, using ImGui for
 * layout, hit testing and item IDs. Button and hyperlink put an invisible ImGui button under their
 * own drawing and then offer it to the focus ring. Selectable text is split into byte ranges by
 * layOut, which the height measurement also uses, so both agree on the line count. Its selection
 * lives in one file-wide variable and lasts from frame to frame, while the lines are laid out anew
 * each time.
 */
#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

namespace zundel::widgets {

namespace {

ImDrawList* drawList() { return ImGui::GetWindowDrawList(); }

// A half-open range of byte offsets into the whole text, so it can be compared directly with the
// selection's offsets.
struct LaidLine {
    std::size_t begin;
    std::size_t end;
};

// Splits at line feeds and wraps each line the way the toolkit wraps text:
// at word boundaries, dropping the blanks at the start of a wrapped line.
std::vector<LaidLine> layOut(std::string_view text, ImFont* font, float wrapWidth) {
    // The result has at least one line, even for empty text, and a final line feed adds an empty
    // one: "ab\n" gives the ranges 0 to 2 and 3 to 3. The hit test in selectableText relies on
    // there being a last line.
    std::vector<LaidLine> lines;
    const char* base = text.data();
    const char* end = base + text.size();
    const char* paragraph = base;
    while (true) {
        const char* paragraphEnd = static_cast<const char*>(std::memchr(paragraph, '\n', end - paragraph));
        if (paragraphEnd == nullptr) paragraphEnd = end;
        const char* cursor = paragraph;
        // The body runs before the test so that an empty paragraph still yields its blank line.
        do {
            const char* wrap =
                wrapWidth > 0 ? font->CalcWordWrapPositionA(1.0f, cursor, paragraphEnd, wrapWidth) : paragraphEnd;
            // When not even one character fits, the wrap position may not move. Taking one whole
            // UTF-8 character keeps the loop from running forever and never splits a character.
            if (wrap <= cursor && cursor < paragraphEnd) {
                unsigned int c;
                wrap = cursor + ImTextCharFromUtf8(&c, cursor, paragraphEnd);
            }
            lines.push_back({static_cast<std::size_t>(cursor - base), static_cast<std::size_t>(wrap - base)});
            cursor = wrap;
            // Skipped blanks belong to no line. If "ab cd" breaks after "ab", the lines are 0 to 2
            // and 3 to 5; the blank at 2 is not drawn, but copying across the break still includes
            // it.
            if (cursor < paragraphEnd) {
                while (cursor < paragraphEnd && (*cursor == ' ' || *cursor == '\t')) ++cursor;
            }
        } while (cursor < paragraphEnd);
        if (paragraphEnd == end) break;
        paragraph = paragraphEnd + 1;
    }
    return lines;
}

float spanWidth(ImFont* font, const char* begin, const char* end) {
    if (begin >= end) return 0;
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, begin, end).x;
}

// The one selection of the window: which selectable text holds it and its two
// ends as byte offsets.
struct Selection {
    ImGuiID owner = 0;
    std::size_t anchor = 0;
    std::size_t caret = 0;
    bool dragging = false;
};
// An owner of 0 means no selection. The anchor stays where the drag began and the caret follows
// the mouse, so the caret may be the smaller of the two.
Selection gSelection;

// Offers the item just added as a focus stop: outlines it while it has the
// focus; true when it is pressed.
bool focusStop(const Ui& ui, FocusRing* focus) {
    if (focus == nullptr) return false;
    // Reads the ID and rectangle of the last item, so no other item may be added between the
    // control and this call.
    const ImGuiID id = ImGui::GetItemID();
    if (!focus->offer(id)) return false;
    const float margin = ui.px(2);
    ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    drawList()->AddRect(ImVec2(min.x - margin, min.y - margin), ImVec2(max.x + margin, max.y + margin),
                        toImU32(Palette::Accent), ui.px(3), 0, ui.px(1));
    return focus->pressed(id);
}

}  // namespace

float textWidth(ImFont* font, std::string_view text) {
    return spanWidth(font, text.data(), text.data() + text.size());
}

SpinnerArc spinnerArc(double seconds) {
    constexpr double kTurn = 2 * std::numbers::pi;
    // The reduction to one turn is done in double, before narrowing to float, so the motion stays
    // smooth at large times. At 0.25 s the start is 1.571 and the sweep 4.189 * sin(0.25) = 1.036,
    // so the end is 2.607. While the sine is negative the end lies before the start.
    double start = std::fmod(seconds * kTurn, kTurn);
    double sweep = (240.0 * std::numbers::pi / 180.0) * std::sin(seconds);
    return {static_cast<float>(start), static_cast<float>(start + sweep)};
}

void spinner(WindowHost& host, const Ui& ui, ImVec2 topLeft, float side) {
    ImVec2 centre(topLeft.x + side / 2, topLeft.y + side / 2);
    // A stroke 3 wide reaches 1.5 beyond its radius; the inset of 2 keeps it within the square.
    float radius = side / 2 - ui.px(2);
    SpinnerArc arc = spinnerArc(ImGui::GetTime());
    ImDrawList* list = drawList();
    list->PathClear();
    list->PathArcTo(centre, radius, arc.start, arc.end, 24);
    list->PathStroke(toImU32(Palette::Accent), 0, ui.px(3));
    host.requestRepaint();
}

float progressFillWidth(float outerWidth, float height, float rounding, std::optional<float> fraction) {
    float value = fraction.value_or(0.0f);
    if (!(value >= 0.0f)) value = 0.0f;  // also NaN
    value = std::min(value, 1.0f);
    // The minimum leaves room for the rounded corners at both ends. With height 5 and rounding 3
    // it is 2 * min(2.5, 3) = 5, so a bar 364 wide is filled 5 at fraction 0.01 (3.64 before the
    // minimum) and 182 at 0.5.
    return std::max(outerWidth * value, 2 * std::min(height / 2, rounding));
}

void progressBar(const Ui& ui, std::optional<float> fraction) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    float width = std::max(ImGui::GetContentRegionAvail().x, ui.px(96));
    float height = ui.px(5);
    float rounding = ui.px(3);
    ImVec2 pos = window->DC.CursorPos;
    ImRect box(pos, ImVec2(pos.x + width, pos.y + height));
    // Space is reserved before the visibility test, so a clipped bar still moves the layout on.
    // The ID 0 marks an item that takes no input.
    ImGui::ItemSize(box);
    if (!ImGui::ItemAdd(box, 0)) return;
    drawList()->AddRectFilled(box.Min, box.Max, toImU32(Palette::Track), rounding);
    float fill = progressFillWidth(width, height, rounding, fraction);
    drawList()->AddRectFilled(box.Min, ImVec2(box.Min.x + fill, box.Max.y), toImU32(Palette::Accent), rounding);
}

std::string percentText(float fraction) {
    // Rounding first settles the halves: 0.125 becomes 12.5 and then 13, where formatting 12.5
    // directly would usually round to the even 12.
    float rounded = std::round(fraction * 100.0f);
    // Negative zero compares equal to zero, so a fraction of -0.004, rounded to -0, is replaced by
    // plain zero.
    if (rounded == 0.0f) rounded = 0.0f;  // no "-0%"
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f%%", static_cast<double>(rounded));
    return buffer;
}

bool button(const Ui& ui, const char* id, std::string_view label, FocusRing* focus) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImFont* font = ui.body;
    float labelWidth = textWidth(font, label);
    // The style's padding was already scaled by the theme and must not go through ui.px again; the
    // minimum height of 18 is logical and must.
    ImVec2 size(labelWidth + 2 * style.FramePadding.x,
                std::max(font->FontSize + 2 * style.FramePadding.y, ui.px(18)));
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton(id, size);
    bool hovered = ImGui::IsItemHovered();
    bool held = ImGui::IsItemActive();
    // Dragging off the button while holding it shows the resting fill.
    Colour fill = held && hovered ? standardColour::ButtonPressed
                  : hovered       ? standardColour::ButtonHovered
                                  : standardColour::Button;
    ImVec2 max(pos.x + size.x, pos.y + size.y);
    drawList()->AddRectFilled(pos, max, toImU32(fill), hovered ? ui.px(3) : ui.px(2));
    ImVec2 textPos(pos.x + (size.x - labelWidth) / 2, pos.y + (size.y - font->FontSize) / 2);
    drawList()->AddText(font, font->FontSize, textPos, toImU32(Palette::Text), label.data(),
                        label.data() + label.size());
    // focusStop comes first on purpose: with the operands swapped, a mouse click would skip it,
    // and the button would not be offered as a focus stop in that frame.
    return focusStop(ui, focus) || clicked;
}

bool hyperlink(const Ui& ui, const char* id, std::string_view text, FocusRing* focus) {
    ImFont* font = ui.body;
    // ImGui asserts that an invisible button has a non-zero size, so empty text still gets a width
    // of 1.
    ImVec2 size(std::max(textWidth(font, text), 1.0f), font->FontSize);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton(id, size);
    bool hovered = ImGui::IsItemHovered();
    ImU32 colour = toImU32(standardColour::Hyperlink);
    drawList()->AddText(font, font->FontSize, pos, colour, text.data(), text.data() + text.size());
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        float y = pos.y + size.y - ui.px(0.5f);
        drawList()->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), colour, ui.px(1));
    }
    return focusStop(ui, focus) || clicked;
}

float wrappedTextHeight(std::string_view text, ImFont* font, float wrapWidth) {
    return static_cast<float>(layOut(text, font, wrapWidth).size()) * font->FontSize;
}

void selectableText(const char* idText, std::string_view text, ImFont* font, Colour colour, float wrapWidth) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiID id = window->GetID(idText);
    std::vector<LaidLine> lines = layOut(text, font, wrapWidth);
    const char* base = text.data();
    float lineHeight = font->FontSize;
    float widest = 0;
    for (const auto& line : lines) widest = std::max(widest, spanWidth(font, base + line.begin, base + line.end));
    ImVec2 origin = window->DC.CursorPos;
    // The box spans the full wrap width, so a click to the right of a short line still hits the
    // text. It grows beyond that for a line that is wider, as when wrapWidth is 0 and nothing
    // wraps.
    ImRect box(origin, ImVec2(origin.x + std::max(wrapWidth, widest), origin.y + lines.size() * lineHeight));
    ImGui::ItemSize(box);
    if (!ImGui::ItemAdd(box, id)) return;
    // ImGui drops an active ID that is not kept alive during a frame, which would end a drag
    // early.
    ImGui::KeepAliveID(id);

    // Turns a mouse position into a byte offset at a character boundary. Rows are clamped, so
    // dragging above or below the text lands in the first or last line. The nearer edge of a
    // character wins: for one 8 wide, a pointer 3 from its left edge lands before it, and 5 after
    // it.
    auto hit = [&](ImVec2 mouse) -> std::size_t {
        int row = static_cast<int>(std::floor((mouse.y - origin.y) / lineHeight));
        row = std::clamp(row, 0, static_cast<int>(lines.size()) - 1);
        const LaidLine& line = lines[static_cast<std::size_t>(row)];
        float x = origin.x;
        const char* p = base + line.begin;
        const char* lineEnd = base + line.end;
        while (p < lineEnd) {
            unsigned int c;
            int length = ImTextCharFromUtf8(&c, p, lineEnd);
            float advance = font->GetCharAdvance(static_cast<ImWchar>(c));
            if (mouse.x < x + advance / 2) break;
            x += advance;
            p += length;
        }
        return static_cast<std::size_t>(p - base);
    };

    ImGuiIO& io = ImGui::GetIO();
    bool hovered = ImGui::ItemHoverable(box, id);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    if (ImGui::IsMouseClicked(0)) {
        if (hovered) {
            gSelection = {id, hit(io.MousePos), hit(io.MousePos), true};
            ImGui::SetActiveID(id, window);
            // A click elsewhere clears the selection only if this text owns it. A text that took
            // the selection earlier in the same frame is therefore left alone, whatever order the
            // texts are drawn in.
            ImGui::FocusWindow(window);
        } else if (gSelection.owner == id) {
            gSelection = {};
        }
    }
    if (gSelection.owner == id && gSelection.dragging) {
        if (ImGui::IsMouseDown(0)) {
            gSelection.caret = hit(io.MousePos);
        } else {
            gSelection.dragging = false;
            // Another item may have become active meanwhile, so the ID is released only if it is
            // still this one.
            if (ImGui::GetActiveID() == id) ImGui::ClearActiveID();
        }
    }

    std::size_t selectionBegin = 0, selectionEnd = 0;
    if (gSelection.owner == id) {
        selectionBegin = std::min(gSelection.anchor, gSelection.caret);
        selectionEnd = std::max(gSelection.anchor, gSelection.caret);
        // The offsets come from earlier frames and the text may have become shorter since;
        // clamping keeps substr and the highlight within it.
        selectionBegin = std::min(selectionBegin, text.size());
        selectionEnd = std::min(selectionEnd, text.size());
        if (selectionBegin < selectionEnd && io.KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false))
            ImGui::SetClipboardText(std::string(text.substr(selectionBegin, selectionEnd - selectionBegin)).c_str());
    }

    ImDrawList* list = drawList();
    ImU32 ink = toImU32(colour);
    ImU32 highlight = toImU32(Palette::Accent);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LaidLine& line = lines[i];
        float y = origin.y + i * lineHeight;
        std::size_t from = std::max(selectionBegin, line.begin);
        std::size_t to = std::min(selectionEnd, line.end);
        if (from < to) {
            float x0 = origin.x + spanWidth(font, base + line.begin, base + from);
            float x1 = origin.x + spanWidth(font, base + line.begin, base + to);
            list->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + lineHeight), highlight);
        }
        // Drawn after the highlight so that the letters lie on top of it.
        list->AddText(font, font->FontSize, ImVec2(origin.x, y), ink, base + line.begin, base + line.end);
    }
}

}  // namespace zundel::widgets
