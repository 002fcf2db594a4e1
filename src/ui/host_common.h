// What both window hosts (host_glfw.cpp, host_win32.cpp) share besides their
// native calls: the toolkit context's lifetime, the requests the application
// makes during a frame, when to draw, and keys too quick for a frame.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <bitset>
#include <optional>

#include "ui/window_host.h"

namespace zundel {

// The Dear ImGui context, for the window's lifetime.
struct ImGuiSession {
    ImGuiSession() {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
    }
    ~ImGuiSession() { ImGui::DestroyContext(); }
    ImGuiSession(const ImGuiSession&) = delete;
    ImGuiSession& operator=(const ImGuiSession&) = delete;
};

// A host whose requests are noted during a frame; the host carries them out
// after it with its native calls.
class RequestNotingHost : public WindowHost {
public:
    void requestClose() override { closeRequested_ = true; }
    void requestInnerSize(LogicalSize size) override { sizeRequest_ = size; }
    void requestOuterPosition(float x, float y) override { positionRequest_ = ImVec2(x, y); }
    void requestRepaint() override { repaintRequested_ = true; }

protected:
    bool closeRequested_ = false;
    bool repaintRequested_ = false;
    std::optional<LogicalSize> sizeRequest_;
    std::optional<ImVec2> positionRequest_;
};

// When to draw. Every event (input, expose, resize, a wake-up from another
// thread) owes two frames, as the toolkit settles within two; frames come at
// most one per `kFrameInterval`; a frame that asked to be repainted owes one
// more. With nothing owed the host sleeps until the next event. Times are
// seconds on the host's monotonic clock.
class FramePacer {
public:
    static constexpr double kFrameInterval = 1.0 / 60.0;

    // The first two frames are owed, the first of them at once.
    explicit FramePacer(double now) : lastFrame_(now - kFrameInterval) {}

    // How long the host may wait for events: none while nothing is owed
    // (until the next event), otherwise until the next frame is due (0: do
    // not wait).
    std::optional<double> waitLimit(double now) const {
        if (owed_ == 0) return std::nullopt;
        return std::max(0.0, lastFrame_ + kFrameInterval - now);
    }

    void eventSeen() { owed_ = std::max(owed_, 2); }

    bool frameDue(double now) const { return owed_ > 0 && now >= lastFrame_ + kFrameInterval; }

    // A frame was drawn, begun at `now`.
    void frameDrawn(double now, bool repaintRequested) {
        lastFrame_ = now;
        --owed_;
        if (repaintRequested) owed_ = std::max(owed_, 1);
    }

private:
    int owed_ = 2;
    double lastFrame_;
};

// Keys pressed since the last frame. The toolkit's backends keep only each
// key's current state, so a key pressed and released between two frames (a
// quick Ctrl+C, a tap of Tab) would never be seen down. The host notes every
// press as it arrives; before each frame the latch shows such a key as down,
// and after the frame it puts the key's real state back, so that the next
// frame sees it released. Keys are the toolkit's key indices (0 to 511);
// others are ignored. The host does the same for the modifier flags.
class KeyLatch {
public:
    static constexpr int kKeys = 512;

    void notePress(int key) {
        if (key >= 0 && key < kKeys) pressed_.set(static_cast<std::size_t>(key));
    }

    // Before the frame: marks every key pressed since the last frame as down
    // in `keysDown` (the toolkit's io.KeysDown) and forgets the presses.
    // Returns whether a key that is no longer held was marked.
    bool latch(bool (&keysDown)[kKeys]) {
        forced_.reset();
        for (int key = 0; key < kKeys; ++key) {
            if (!pressed_.test(static_cast<std::size_t>(key)) || keysDown[key]) continue;
            keysDown[key] = true;
            forced_.set(static_cast<std::size_t>(key));
        }
        pressed_.reset();
        return forced_.any();
    }

    // After the frame: the keys that `latch` marked are up again.
    void restore(bool (&keysDown)[kKeys]) {
        for (int key = 0; key < kKeys; ++key)
            if (forced_.test(static_cast<std::size_t>(key))) keysDown[key] = false;
        forced_.reset();
    }

private:
    std::bitset<kKeys> pressed_;
    std::bitset<kKeys> forced_;
};

}  // namespace zundel
