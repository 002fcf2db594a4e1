// The window's own keyboard focus. The toolkit's keyboard navigation tabs
// only between text fields, so the buttons and the link offer stops of their
// own: Tab and Shift+Tab move the focus through them in the order the frame
// draws them, wrapping at both ends, and Enter or Space presses the focused
// one. Nothing has the focus until the first Tab.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace zundel {

class FocusRing {
public:
    // Starts a frame. `moves`: +1 for each Tab and -1 for each Shift+Tab
    // pressed since the last frame; `press`: Enter or Space was pressed. The
    // moves go through the stops the last frame offered.
    void beginFrame(int moves, bool press) {
        if (moves != 0 && !previous_.empty()) {
            const int count = static_cast<int>(previous_.size());
            auto at = focused_ ? std::find(previous_.begin(), previous_.end(), *focused_) : previous_.end();
            int index;
            if (at == previous_.end()) {
                // From nowhere, Tab reaches the first stop and Shift+Tab the last.
                index = moves > 0 ? moves - 1 : count + moves;
            } else {
                index = static_cast<int>(at - previous_.begin()) + moves;
            }
            index = ((index % count) + count) % count;
            focused_ = previous_[static_cast<std::size_t>(index)];
        }
        press_ = press;
    }

    // An item that offers a stop in this frame; true when it has the focus.
    bool offer(ImGuiID id) {
        stops_.push_back(id);
        return focused_ == id;
    }

    // Whether the item `id` has the focus and is pressed in this frame.
    bool pressed(ImGuiID id) const { return press_ && focused_ == id; }

    // Ends the frame; a focused item that was not offered loses the focus.
    void endFrame() {
        previous_.swap(stops_);
        stops_.clear();
        if (focused_ && std::find(previous_.begin(), previous_.end(), *focused_) == previous_.end()) focused_.reset();
        press_ = false;
    }

    std::optional<ImGuiID> focused() const { return focused_; }

private:
    std::vector<ImGuiID> previous_;
    std::vector<ImGuiID> stops_;
    std::optional<ImGuiID> focused_;
    bool press_ = false;
};

}  // namespace zundel
