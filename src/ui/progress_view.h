// What the window shows while the update worker runs: the logo, the status
// line with a busy spinner while no fraction is known, a thin progress bar and
// the percentage under the bar's right end.
#pragma once

#include <optional>
#include <string_view>

#include "ui/theme.h"
#include "ui/window_host.h"

namespace zundel::ProgressView {

struct Inputs {
    const std::optional<Texture>& logo;
    std::string_view statusLine;
    bool busy;
    std::optional<float> fraction;
};

// The horizontal indent that centres the status row: the row holds the
// spinner and a 6 gap (19 together) when busy, then the text `textWidth` wide.
float statusIndent(const Ui& ui, float availableWidth, float textWidth, bool busy);

// Draws the view into the current window's content region.
void show(WindowHost& host, const Ui& ui, const Inputs& inputs);

}  // namespace zundel::ProgressView
