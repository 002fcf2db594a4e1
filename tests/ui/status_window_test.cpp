// The application object's rules, frame by frame, on a headless toolkit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "headless_imgui.h"
#include "ui/status_window.h"

namespace zundel {
namespace {

using test::FakeHost;

// A worker that hands its board to the test and then ends.
struct BoardCatcher {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<StatusBoard> board;
    std::vector<std::string> arguments;

    WorkerEntry entry() {
        return [this](std::vector<std::string> args, StatusBoard b) {
            std::lock_guard lock(mutex);
            arguments = std::move(args);
            board = std::move(b);
            changed.notify_all();
        };
    }
    StatusBoard wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return board.has_value(); });
        return *board;
    }
};

FailureView::Actions inertActions() {
    return {[](const std::string&) {}, [] {}, [](const std::string&) {}};
}

class StatusWindowTest : public ::testing::Test {
protected:
    test::HeadlessImGui imgui;
    FakeHost host;
    BoardCatcher catcher;

    std::unique_ptr<StatusWindow> open(std::vector<std::string> arguments = {}) {
        return StatusWindow::create(host, std::move(arguments), catcher.entry(), inertActions());
    }
};

TEST_F(StatusWindowTest, FactoryStartsTheWorkerWithTheArgumentsAndABoardThatWakesTheWindow) {
    auto window = open({"--first", "второй", ""});
    StatusBoard board = catcher.wait();
    EXPECT_THAT(catcher.arguments, ::testing::ElementsAre("--first", "второй", ""));
    int before = host.wakeUps();
    board.setStatus("Проверяем обновления");
    EXPECT_EQ(host.wakeUps(), before + 1);
    EXPECT_EQ(window->board.snapshot().statusLine, "Проверяем обновления");
    // The logo was decoded and uploaded once.
    EXPECT_EQ(host.uploads, 1);
    ASSERT_TRUE(window->logo);
    EXPECT_EQ(window->logo->width, 270);
    EXPECT_EQ(window->logo->height, 79);
    // Once the window is gone, the worker's writes wake nothing.
    window.reset();
    board.setStatus("later");
    EXPECT_EQ(host.wakeUps(), before + 1);
}

TEST_F(StatusWindowTest, AtOneAndAHalfPixelsPerPixelAndMoreTheLogoIsTheOneDrawnAtTwiceTheSize) {
    for (float scale : {1.25f, 1.5f, 2.0f}) {
        host.pixelScale = scale;
        auto window = open();
        catcher.wait();
        ASSERT_TRUE(window->logo);
        EXPECT_EQ(window->logo->width, scale >= 1.5f ? 540 : 270) << scale;
        EXPECT_EQ(window->logo->height, scale >= 1.5f ? 158 : 79) << scale;
        catcher.board.reset();
    }
}

// Fonts and logo made on the preparing thread are the ones the window uses,
// and they are what the window would have made itself.
TEST_F(StatusWindowTest, TakesTheFontsAndLogoPreparedForItsScale) {
    struct Atlas {
        int width, height;
        std::vector<int> glyphs;
        float advance;  // of "Ж" in body text
    };
    auto describe = [](const Ui& ui) {
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        unsigned char* pixels;
        int width, height;
        atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
        std::vector<int> glyphs;
        for (ImFont* font : {ui.body, ui.small, ui.headline, ui.productName}) {
            EXPECT_EQ(font->ContainerAtlas, atlas);
            glyphs.push_back(font->Glyphs.Size);
        }
        return Atlas{width, height, glyphs, ui.body->FindGlyphNoFallback(0x0416)->AdvanceX};
    };
    host.pixelScale = 1.5f;
    PreparedAssets prepared;
    prepared.start(1.5f);
    auto window = StatusWindow::create(host, {}, catcher.entry(), inertActions(), &prepared);
    catcher.wait();
    ASSERT_TRUE(window->logo);
    EXPECT_EQ(window->logo->width, 540);
    EXPECT_FALSE(prepared.take(1.5f)) << "taken twice";
    host.frame(*window);
    Atlas fromThread = describe(Ui{ImGui::GetIO().Fonts->Fonts[0], ImGui::GetIO().Fonts->Fonts[1],
                                   ImGui::GetIO().Fonts->Fonts[2], ImGui::GetIO().Fonts->Fonts[3], 1.5f});
    window.reset();
    // The same fonts made here, in the same context.
    Atlas here = describe(installTheme(1.5f));
    EXPECT_EQ(fromThread.width, here.width);
    EXPECT_EQ(fromThread.height, here.height);
    EXPECT_EQ(fromThread.glyphs, here.glyphs);
    EXPECT_FLOAT_EQ(fromThread.advance, here.advance);
}

TEST_F(StatusWindowTest, FontsPreparedForAnotherScaleAreNotUsed) {
    host.pixelScale = 2.0f;
    PreparedAssets prepared;
    prepared.start(1.0f);
    auto window = StatusWindow::create(host, {}, catcher.entry(), inertActions(), &prepared);
    catcher.wait();
    host.frame(*window);
    EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 26.0f);
    ASSERT_TRUE(window->logo);
    EXPECT_EQ(window->logo->width, 540);
}

TEST_F(StatusWindowTest, WorkingShowsTheSpinnerOnlyWithoutAFraction) {
    auto window = open();
    StatusBoard board = catcher.wait();
    host.frame(*window);
    EXPECT_GT(host.repaintRequests, 0) << "the spinner keeps frames coming";
    board.setStatus("Загружается лаунчер", 0.426f);
    int repaints = host.repaintRequests;
    host.frame(*window);
    EXPECT_EQ(host.repaintRequests, repaints) << "no spinner while a fraction is shown";
    board.setStatus("Проверяем files/a.jar");
    host.frame(*window);
    EXPECT_GT(host.repaintRequests, repaints) << "the spinner comes back in the same frame";
    EXPECT_EQ(host.closeRequests, 0);
    EXPECT_TRUE(host.sizeRequests.empty());
    EXPECT_TRUE(host.positionRequests.empty());
}

TEST_F(StatusWindowTest, SuccessClosesOnceAndStopsTheSpinner) {
    auto window = open();
    StatusBoard board = catcher.wait();
    board.setStatus("Запускаем лаунчер");
    board.finish(RunOutcome::Success{});
    for (int i = 0; i < 4; ++i) host.frame(*window);
    EXPECT_EQ(host.closeRequests, 1);
    EXPECT_TRUE(window->closeRequested);
    EXPECT_EQ(host.repaintRequests, 0);
    EXPECT_TRUE(host.sizeRequests.empty());
}

TEST_F(StatusWindowTest, FailureGrowsTheWindowOnceAndRecentresItOnceTheSizeIsInPlace) {
    auto window = open();
    StatusBoard board = catcher.wait();
    board.finish(RunOutcome::Failure{"fetching x\ntimeout"});
    host.frame(*window);
    ASSERT_EQ(host.sizeRequests.size(), 1u);
    EXPECT_EQ(host.sizeRequests[0].width, 480);
    EXPECT_EQ(host.sizeRequests[0].height, 350);
    ASSERT_TRUE(window->failureHeader);
    EXPECT_TRUE(std::regex_match(*window->failureHeader, std::regex("Zundel 1-1\\.2\\.0-b37 .* UTC")));
    // The first frame still saw the old size: no move yet.
    EXPECT_TRUE(host.positionRequests.empty());
    EXPECT_FALSE(window->recentred);
    host.frame(*window);
    ASSERT_EQ(host.positionRequests.size(), 1u);
    // Outer size 488 x 378 centred on 1280 x 1024.
    EXPECT_FLOAT_EQ(host.positionRequests[0].x, (1280.0f - 488.0f) / 2);
    EXPECT_FLOAT_EQ(host.positionRequests[0].y, (1024.0f - 378.0f) / 2);
    EXPECT_TRUE(window->recentred);
    const std::string header = *window->failureHeader;
    // Later frames, also a second later, change neither size, position nor header.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (int i = 0; i < 3; ++i) host.frame(*window);
    EXPECT_EQ(host.sizeRequests.size(), 1u);
    EXPECT_EQ(host.positionRequests.size(), 1u);
    EXPECT_EQ(*window->failureHeader, header);
    EXPECT_EQ(host.closeRequests, 0);
}

TEST_F(StatusWindowTest, FailureWhoseResizeDoesNotTakeIsNeverRecentred) {
    host.applySizes = false;
    auto window = open();
    catcher.wait().finish(RunOutcome::Failure{"x"});
    for (int i = 0; i < 5; ++i) host.frame(*window);
    EXPECT_EQ(host.sizeRequests.size(), 1u);
    EXPECT_TRUE(host.positionRequests.empty());
    EXPECT_FALSE(window->recentred);
}

TEST_F(StatusWindowTest, FailureOnAnUnknownMonitorIsMarkedRecentredWithoutMoving) {
    host.monitor.reset();
    auto window = open();
    catcher.wait().finish(RunOutcome::Failure{"x"});
    for (int i = 0; i < 3; ++i) host.frame(*window);
    EXPECT_TRUE(host.positionRequests.empty());
    EXPECT_TRUE(window->recentred);
}

TEST_F(StatusWindowTest, ClearColourIsTheBackground) {
    auto window = open();
    catcher.wait();
    EXPECT_EQ(window->clearColour(), Palette::Background);
}

}  // namespace
}  // namespace zundel
