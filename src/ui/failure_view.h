// What the window shows when the update worker failed: the headline, the
// details, the build-and-system line, a button that copies all three, a button
// that opens the folder of the log file, and the support link. Its texts are
// the window's, in ui/texts.h.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/focus_ring.h"
#include "ui/theme.h"
#include "ui/window_host.h"

namespace zundel::FailureView {

struct Inputs {
    const std::optional<Texture>& logo;
    std::string_view details;
    std::string_view header;
    bool& copied;
    // The buttons and the link are its stops, in this order; none: no stops.
    FocusRing* focus = nullptr;
};

// What the clicks do; the defaults are the real ones.
struct Actions {
    std::function<void(const std::string& text)> copyToClipboard;
    std::function<void()> openLogFolder;
    std::function<void(const std::string& url)> openLink;
};
Actions defaultActions();

// The copy button's text: the headline, a line feed, the details, a line
// feed, the header; nothing after it.
std::string clipboardText(std::string_view details, std::string_view header);

// Draws the view into the current window's content region and carries out
// what the clicks (and presses of the focused item) ask for; sets `copied`
// on a click of the copy button.
void show(const Ui& ui, const Inputs& inputs, const Actions& actions);

}  // namespace zundel::FailureView
