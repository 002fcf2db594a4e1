// Keys too quick for a frame: pressed and released between two frames, they
// still reach the toolkit as one press; a key released between two frames is
// down in the next one.
#include <gtest/gtest.h>

#include "headless_imgui.h"
#include "ui/host_common.h"

namespace zundel {
namespace {

// One frame of the toolkit after `between` ran between the frames, the way a
// host runs one: the backend's events, then the latch, then the frame.
template <typename Events>
void frame(KeyLatch& latch, Events between, bool useLatch = true) {
    ImGuiIO& io = ImGui::GetIO();
    between(io);
    if (useLatch) latch.latch(io.KeysDown);
    io.DisplaySize = ImVec2(100, 100);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
}

void endFrame(KeyLatch& latch) {
    ImGui::Render();
    latch.restore(ImGui::GetIO().KeysDown);
}

class KeyLatchTest : public ::testing::Test {
protected:
    test::HeadlessImGui imgui;
    KeyLatch latch;
    static constexpr int kKey = 67;  // any index the toolkit does not treat specially

    void SetUp() override {
        unsigned char* pixels;
        int width, height;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }

    // A press and a release as the backend sees them, both before the frame.
    auto tap() {
        return [this](ImGuiIO& io) {
            io.KeysDown[kKey] = true;
            latch.notePress(kKey);
            io.KeysDown[kKey] = false;
        };
    }
};

TEST_F(KeyLatchTest, APressReleasedBeforeTheFrameIsOnePressThenUp) {
    frame(latch, [](ImGuiIO&) {});
    endFrame(latch);
    frame(latch, tap());
    EXPECT_TRUE(ImGui::IsKeyPressed(kKey, false));
    EXPECT_TRUE(ImGui::IsKeyDown(kKey));
    endFrame(latch);
    frame(latch, [](ImGuiIO&) {});
    EXPECT_FALSE(ImGui::IsKeyDown(kKey));
    EXPECT_FALSE(ImGui::IsKeyPressed(kKey, false));
    EXPECT_TRUE(ImGui::IsKeyReleased(kKey));
    endFrame(latch);
}

TEST_F(KeyLatchTest, WithoutTheLatchTheSameTapIsLost) {
    // The fault the latch mends: the backend alone shows nothing.
    frame(
        latch, [](ImGuiIO&) {}, false);
    endFrame(latch);
    frame(latch, tap(), false);
    EXPECT_FALSE(ImGui::IsKeyPressed(kKey, false));
    endFrame(latch);
}

TEST_F(KeyLatchTest, AHeldKeyStaysDownAndItsReleaseIsSeenOneFrameLate) {
    frame(latch, [&](ImGuiIO& io) {
        io.KeysDown[kKey] = true;
        latch.notePress(kKey);
    });
    EXPECT_TRUE(ImGui::IsKeyPressed(kKey, false));
    endFrame(latch);
    frame(latch, [](ImGuiIO&) {});
    EXPECT_TRUE(ImGui::IsKeyDown(kKey));
    EXPECT_FALSE(ImGui::IsKeyPressed(kKey, false)) << "held, not pressed again";
    endFrame(latch);
    frame(latch, [](ImGuiIO& io) { io.KeysDown[kKey] = false; });
    EXPECT_TRUE(ImGui::IsKeyDown(kKey)) << "released since the last frame";
    endFrame(latch);
    frame(latch, [](ImGuiIO&) {});
    EXPECT_FALSE(ImGui::IsKeyDown(kKey));
    EXPECT_TRUE(ImGui::IsKeyReleased(kKey));
    endFrame(latch);
    frame(latch, [](ImGuiIO&) {});
    EXPECT_FALSE(ImGui::IsKeyDown(kKey));
    endFrame(latch);
}

TEST_F(KeyLatchTest, AModifierReleasedBeforeTheFrameOfItsKeyStillGoesWithIt) {
    // A quick Ctrl+C with a frame between the two presses: Ctrl is down in
    // one frame, and both keys are up again before the next one.
    constexpr int kCtrl = 341;
    frame(latch, [&](ImGuiIO& io) {
        io.KeysDown[kCtrl] = true;
        latch.notePress(kCtrl);
    });
    endFrame(latch);
    frame(latch, [&](ImGuiIO& io) {
        io.KeysDown[kKey] = true;
        latch.notePress(kKey);
        io.KeysDown[kKey] = false;
        io.KeysDown[kCtrl] = false;
    });
    EXPECT_TRUE(ImGui::IsKeyDown(kCtrl));
    EXPECT_TRUE(ImGui::IsKeyPressed(kKey, false));
    endFrame(latch);
}

TEST(KeyLatch, MarksOnlyThePressedKeysOnceAndRestoresOnlyThoseItMarked) {
    KeyLatch latch;
    bool keys[KeyLatch::kKeys] = {};
    keys[5] = true;  // held
    keys[7] = true;  // pressed and still held
    latch.notePress(7);
    latch.notePress(9);
    latch.notePress(511);
    latch.notePress(-1);
    latch.notePress(512);
    EXPECT_TRUE(latch.latch(keys));
    int down = 0;
    for (bool key : keys) down += key;
    EXPECT_EQ(down, 4);
    EXPECT_TRUE(keys[5] && keys[7] && keys[9] && keys[511]);
    latch.restore(keys);
    down = 0;
    for (bool key : keys) down += key;
    EXPECT_EQ(down, 2) << "the held keys stay down, the latched ones go up";
    EXPECT_TRUE(keys[5] && keys[7]);
    // Next frame: 5 and 7 were released; they are down once more.
    bool again[KeyLatch::kKeys] = {};
    EXPECT_TRUE(latch.latch(again));
    down = 0;
    for (bool key : again) down += key;
    EXPECT_EQ(down, 2) << "presses are forgotten once latched";
    EXPECT_TRUE(again[5] && again[7]);
    latch.restore(again);
    bool later[KeyLatch::kKeys] = {};
    EXPECT_FALSE(latch.latch(later));
    for (bool key : later) EXPECT_FALSE(key);
    latch.notePress(7);
    bool held[KeyLatch::kKeys] = {};
    held[7] = true;
    EXPECT_FALSE(latch.latch(held)) << "a key still held needs no latch";
}

}  // namespace
}  // namespace zundel
