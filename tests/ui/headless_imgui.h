// Dear ImGui without a window: a context whose frames are laid out and
// rendered to draw lists only, and a WindowHost that records what a frame asks
// of its window.
#pragma once

#include <atomic>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include <imgui.h>

#include "ui/window_host.h"

namespace zundel::test {

class HeadlessImGui {
public:
    HeadlessImGui() {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
    }
    ~HeadlessImGui() { ImGui::DestroyContext(); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;
};

class FakeHost final : public WindowHost {
public:
    FakeHost() : wakeUps_(std::make_shared<std::atomic<int>>(0)) {}

    // The window as the fake says it is.
    LogicalRect inner{430, 418, 420, 188};
    // The frame the system draws around it.
    float frameLeft = 4, frameTop = 24, frameRight = 4, frameBottom = 4;
    std::optional<LogicalSize> monitor = LogicalSize{1280, 1024};
    // Whether size requests take effect.
    bool applySizes = true;
    // Physical pixels per logical pixel.
    float pixelScale = 1.0f;

    int closeRequests = 0;
    int repaintRequests = 0;
    std::vector<LogicalSize> sizeRequests;
    std::vector<ImVec2> positionRequests;
    int uploads = 0;

    int wakeUps() const { return wakeUps_->load(); }

    NativeWindow nativeWindow() const override { return {}; }
    RedrawNotifier::WakeUp wakeUp() override {
        auto counter = wakeUps_;
        return [counter] { ++*counter; };
    }
    std::optional<Texture> uploadTexture(const RgbaImage& image) override {
        ++uploads;
        return Texture{reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(uploads)), image.width, image.height};
    }
    float scale() const override { return pixelScale; }
    std::string_view rendererName() const override { return "none"; }
    void requestClose() override { ++closeRequests; }
    void requestInnerSize(LogicalSize size) override { sizeRequests.push_back(size); }
    void requestOuterPosition(float x, float y) override { positionRequests.push_back(ImVec2(x, y)); }
    void requestRepaint() override { ++repaintRequests; }
    std::optional<LogicalRect> innerRect() const override { return inner; }
    std::optional<LogicalRect> outerRect() const override {
        return LogicalRect{inner.x - frameLeft, inner.y - frameTop, inner.width + frameLeft + frameRight,
                           inner.height + frameTop + frameBottom};
    }
    std::optional<LogicalSize> monitorSize() const override { return monitor; }

    // Draws one frame of `app` the way a real host does, then carries out
    // the requests. `keys`: toolkit keys down during this frame.
    void frame(WindowApp& app, std::initializer_list<ImGuiKey> keys = {}, bool shift = false) {
        ImGuiIO& io = ImGui::GetIO();
        for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
        for (bool& down : io.KeysDown) down = false;
        for (ImGuiKey key : keys) io.KeysDown[key] = true;
        io.KeyShift = shift;
        if (!io.Fonts->IsBuilt()) {
            unsigned char* pixels;
            int width, height;
            io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        }
        io.DisplaySize = ImVec2(inner.width, inner.height);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        app.frame(*this);
        ImGui::Render();
        if (applySizes && !sizeRequests.empty() && !applied_) {
            inner.width = sizeRequests.back().width;
            inner.height = sizeRequests.back().height;
            applied_ = true;
        }
        if (!positionRequests.empty()) {
            inner.x = positionRequests.back().x + frameLeft;
            inner.y = positionRequests.back().y + frameTop;
        }
    }

private:
    std::shared_ptr<std::atomic<int>> wakeUps_;
    bool applied_ = false;
};

}  // namespace zundel::test
