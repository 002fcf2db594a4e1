// What both window hosts (host_glfw.cpp; host_win32.h and its sources) share
// besides their native calls: the toolkit context's lifetime, the requests
// the application makes during a frame, when to draw, and keys too quick for
// a frame.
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

// Keys down at any moment since the last frame. The toolkit's backends keep
// only each key's current state, so a key pressed and released between two
// frames (a tap of Tab) would never be seen down, and a key released just
// before the frame in which another one arrives (the Ctrl of a quick Ctrl+C,
// when a frame fell between the two presses) would be missing from it. The
// host notes every press as it arrives; before each frame the latch shows as
// down every key pressed since the last frame and every key that was down in
// the last frame, and after the frame it puts the keys' real state back. So
// a key too quick for a frame is down for one frame, and a release is seen
// one frame (at most one frame interval) late. Keys are the toolkit's key
// indices (0 to 511); others are ignored. The host does the same for the
// modifier flags.
class KeyLatch {
public:
    static constexpr int kKeys = 512;

    void notePress(int key) {
        if (key >= 0 && key < kKeys) pressed_.set(static_cast<std::size_t>(key));
    }

    // Before the frame: marks the keys above as down in `keysDown` (the
    // toolkit's io.KeysDown, as the backend left it) and forgets the presses.
    // Returns whether it marked a key that is not down.
    bool latch(bool (&keysDown)[kKeys]) {
        forced_.reset();
        for (int key = 0; key < kKeys; ++key) {
            const auto k = static_cast<std::size_t>(key);
            const bool real = keysDown[key];
            if (!real && (pressed_.test(k) || held_.test(k))) {
                keysDown[key] = true;
                forced_.set(k);
            }
            held_.set(k, real);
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
    std::bitset<kKeys> held_;  // really down in the last frame
    std::bitset<kKeys> forced_;
};

}  // namespace zundel
