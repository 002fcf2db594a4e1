// The application object's rules, frame by frame, on a headless toolkit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "base/build_settings.h"
#include "board/status_lines.h"
#include "headless_imgui.h"
#include "ui/status_window.h"

namespace zundel {
namespace {

using test::FakeHost;

// A worker that hands its board to the test and then ends.
struct BoardCatcher {
    // Guards the board and the arguments, since the entry may run on another thread than the
    // test's.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<StatusBoard> board;
    // Tests read this without the lock, and only after wait() has returned: the entry stores the
    // arguments before the board under one lock, so a board that is there means that they are too.
    std::vector<std::string> arguments;

    // The closure keeps `this`, not a copy, so the catcher must outlive the worker it is given to.
    WorkerEntry entry() {
        return [this](std::vector<std::string> args, StatusBoard b) {
            std::lock_guard lock(mutex);
            arguments = std::move(args);
            board = std::move(b);
            changed.notify_all();
        };
    }
    // Returns a copy and leaves the stored board in place, so a second call returns at once with
    // the same board unless `board` was reset in between. There is no time limit: a worker that
    // never runs blocks the test here.
    StatusBoard wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return board.has_value(); });
        return *board;
    }
};

// In order: copy a text, open the folder, open a link. For tests in which no button matters.
FailureView::Actions inertActions() {
    return {[](const std::string&) {}, [] {}, [](const std::string&) {}};
}

// The toolkit's context is declared first, so it is made before the host and the catcher and
// destroyed after them. Each test's window is a local and goes before all three.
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
    // Counted only now, and compared as a difference, so that wake-ups during the start do not
    // matter.
    int before = host.wakeUps();
    board.setStatus("Проверяем обновления");
    EXPECT_EQ(host.wakeUps(), before + 1);
    // The worker's board and the window's are copies that share one state: what is written through
    // one shows in the other's snapshot.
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

// The limit itself belongs to the larger picture: 1.25 gives 270 x 79, while 1.5 and 2.0 give 540
// x 158.
TEST_F(StatusWindowTest, AtOneAndAHalfPixelsPerPixelAndMoreTheLogoIsTheOneDrawnAtTwiceTheSize) {
    for (float scale : {1.25f, 1.5f, 2.0f}) {
        host.pixelScale = scale;
        auto window = open();
        catcher.wait();
        ASSERT_TRUE(window->logo);
        EXPECT_EQ(window->logo->width, scale >= 1.5f ? 540 : 270) << scale;
        EXPECT_EQ(window->logo->height, scale >= 1.5f ? 158 : 79) << scale;
        // Without this the next round's wait() would return at once with this round's board,
        // before the new worker had delivered its own.
        catcher.board.reset();
    }
}

// Fonts and logo made on the preparing thread are the ones the window uses,
// and they are what the window would have made itself.
TEST_F(StatusWindowTest, TakesTheFontsAndLogoPreparedForItsScale) {
    // Plain numbers and no font pointers, so the first description stays valid when the fonts are
    // made again in the same context.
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
            // The fonts must belong to the context's own atlas, also when they were made on the
            // preparing thread.
            EXPECT_EQ(font->ContainerAtlas, atlas);
            glyphs.push_back(font->Glyphs.Size);
        }
        // The lookup gives null for a missing glyph instead of a substitute, so this line relies
        // on the body font having Cyrillic letters.
        return Atlas{width, height, glyphs, ui.body->FindGlyphNoFallback(0x0416)->AdvanceX};
    };
    host.pixelScale = 1.5f;
    PreparedAssets prepared;
    prepared.start(1.5f);
    auto window = StatusWindow::create(host, {}, catcher.entry(), inertActions(), &prepared);
    catcher.wait();
    ASSERT_TRUE(window->logo);
    EXPECT_EQ(window->logo->width, 540);
    // The window took the assets while it was created, and they are handed out once, so nothing is
    // left even for the matching scale.
    EXPECT_FALSE(prepared.take(1.5f)) << "taken twice";
    host.frame(*window);
    // Read back by index: body, small, headline, product name. Glyph counts are compared position
    // by position, so both ways of making the fonts must add them in this order.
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
    // 13 x 2: the size for the host's scale. The fonts prepared for 1.0 would show 13 here, and
    // their logo would be 270 wide instead of 540.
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
    // A status change wakes the host through wakeUp(), which has its own counter, so this one
    // moves only when a frame asks for a repaint.
    int repaints = host.repaintRequests;
    host.frame(*window);
    EXPECT_EQ(host.repaintRequests, repaints) << "no spinner while a fraction is shown";
    // A status without a fraction also drops the earlier 0.426; otherwise the spinner would stay
    // away.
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
    // The success is on the board before the first frame, so not even that one may ask for a
    // repaint. The fake host only counts close requests, so frames can go on and show that the
    // request is not repeated.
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
    // This frame sees 420 x 188 and asks for 480 x 350; the fake applies the size only after the
    // application has drawn, so the next frame is the first to see it.
    host.frame(*window);
    ASSERT_EQ(host.sizeRequests.size(), 1u);
    EXPECT_EQ(host.sizeRequests[0].width, 480);
    EXPECT_EQ(host.sizeRequests[0].height, 350);
    ASSERT_TRUE(window->failureHeader);
    // rfind from position 0 finds only a match at the very start, so this tests the prefix.
    EXPECT_EQ(window->failureHeader->rfind("Zundel " + std::string(settings::kVersionText) + " ", 0), 0u)
        << *window->failureHeader;
    EXPECT_TRUE(window->failureHeader->ends_with(" UTC")) << *window->failureHeader;
    // The first frame still saw the old size: no move yet.
    EXPECT_TRUE(host.positionRequests.empty());
    EXPECT_FALSE(window->recentred);
    host.frame(*window);
    ASSERT_EQ(host.positionRequests.size(), 1u);
    // Outer size 488 x 378 centred on 1280 x 1024.
    EXPECT_FLOAT_EQ(host.positionRequests[0].x, (1280.0f - 488.0f) / 2);
    EXPECT_FLOAT_EQ(host.positionRequests[0].y, (1024.0f - 378.0f) / 2);
    EXPECT_TRUE(window->recentred);
    // A copy, because comparing the window's string with itself would prove nothing. The pause
    // below lasts over a second so that a header made anew from the clock could differ.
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
    // The content area stays 420 x 188, so the condition for recentring is never met, and five
    // frames still make a single size request.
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
    // Without a monitor size there is no centre to compute; the flag is set all the same, which
    // settles the matter, unlike after a resize that did not take.
    EXPECT_TRUE(window->recentred);
}

TEST_F(StatusWindowTest, AWaitingCopyMovesBelowTheOtherCopyAndItsFailureStaysClearOfTheOthers) {
    auto window = open();
    StatusBoard board = catcher.wait();
    board.setStatus("Проверяем обновления");
    host.frame(*window);
    EXPECT_TRUE(host.positionRequests.empty());
    // This very status text is what sets off the move; the status before it left the window where
    // it was.
    board.setStatus(std::string(statusLine::waitingForOtherCopy));
    host.frame(*window);
    // Outer 428 x 216 at (426, 394); the other copy's failure view would
    // stand at (396, 323) to (884, 701): below it, with the gap.
    ASSERT_EQ(host.positionRequests.size(), 1u);
    EXPECT_FLOAT_EQ(host.positionRequests[0].x, 426);
    EXPECT_FLOAT_EQ(host.positionRequests[0].y, 701 + copyPlacement::kGap);
    board.setStatus("Проверяем обновления");
    host.frame(*window);
    host.frame(*window);
    EXPECT_EQ(host.positionRequests.size(), 1u) << "moved once";
    // Failing in turn, it does not recentre onto the other copy's failure
    // view: no room below or above it on 1280 x 1024, so the corner.
    board.finish(RunOutcome::Failure{"x"});
    // As for any failure, the first frame asks for the size and the second, seeing 488 x 378
    // outside, for the position. Below would end at 713 + 378 = 1091, past 1024; above would start
    // at 323 - 12 - 378 = -67. The corner is (792, 646).
    host.frame(*window);
    host.frame(*window);
    ASSERT_EQ(host.positionRequests.size(), 2u);
    EXPECT_FLOAT_EQ(host.positionRequests[1].x, 1280 - 488);
    EXPECT_FLOAT_EQ(host.positionRequests[1].y, 1024 - 378);
    EXPECT_TRUE(window->recentred);
}

TEST_F(StatusWindowTest, EscClosesTheWindowInEveryState) {
    auto window = open();
    StatusBoard board = catcher.wait();
    host.frame(*window);
    host.frame(*window, {ImGuiKey_Escape});
    EXPECT_EQ(host.closeRequests, 1);
    board.finish(RunOutcome::Failure{"x"});
    // A frame with the key up, so that the next Esc counts as a new press and not as the first one
    // still held.
    host.frame(*window);
    host.frame(*window, {ImGuiKey_Escape});
    EXPECT_EQ(host.closeRequests, 2);
}

TEST_F(StatusWindowTest, TabReachesTheButtonsAndTheLinkAndEnterOrSpacePressesThem) {
    std::vector<std::string> copied, links;
    int folders = 0;
    auto window = StatusWindow::create(host, {}, catcher.entry(),
                                       {[&](const std::string& text) { copied.push_back(text); }, [&] { ++folders; },
                                        [&](const std::string& url) { links.push_back(url); }});
    catcher.wait().finish(RunOutcome::Failure{"details"});
    // A key down for one frame and up in the next.
    auto tap = [&](ImGuiKey key, bool shift = false) {
        host.frame(*window, {key}, shift);
        host.frame(*window);
    };
    // Two frames let the window grow and recentre, and make the focus stops known before the first
    // key.
    host.frame(*window);
    host.frame(*window);
    tap(ImGuiKey_Enter);
    EXPECT_TRUE(copied.empty()) << "nothing has the focus before the first Tab";
    tap(ImGuiKey_Tab);
    tap(ImGuiKey_Enter);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0].rfind("Не удалось запустить лаунчер\ndetails\n", 0), 0u);
    EXPECT_TRUE(window->copied);
    tap(ImGuiKey_Tab);
    tap(ImGuiKey_Space);
    EXPECT_EQ(folders, 1);
    tap(ImGuiKey_Tab);
    tap(ImGuiKey_KeyPadEnter);
    EXPECT_EQ(links, std::vector<std::string>{"https://quorvane.invalid/support/info"});
    // Tab wraps to the copy button; Shift+Tab goes back to the link.
    tap(ImGuiKey_Tab);
    tap(ImGuiKey_Tab, true);
    tap(ImGuiKey_Space);
    // Only the link was pressed again: passing over the copy button with Tab does not press it.
    EXPECT_EQ(links.size(), 2u);
    EXPECT_EQ(copied.size(), 1u);
    EXPECT_EQ(folders, 1);
}

TEST_F(StatusWindowTest, AScaleChangeRebuildsTheFontsAndSizesForTheNewScaleOnly) {
    auto window = open();
    catcher.wait();
    host.frame(*window);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontDefault->FontSize, 13);
    // The second round repeats the same scale. Sizes multiplied in place would reach 4 x 1.5 x 1.5
    // = 9 then; starting from the standard ones, they stay at 6.
    for (int i = 0; i < 2; ++i) {
        host.pixelScale = 1.5f;
        window->scaleChanged(host);
        host.frame(*window);
        EXPECT_FLOAT_EQ(ImGui::GetIO().FontDefault->FontSize, 13 * 1.5f);
        EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.x, 4 * 1.5f) << "scaled from the standard sizes, once";
    }
    host.pixelScale = 1.0f;
    window->scaleChanged(host);
    host.frame(*window);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontDefault->FontSize, 13);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.x, 4);
}

TEST_F(StatusWindowTest, AScaleChangeTakesTheLogoDrawnForTheNewScale) {
    auto window = open();
    catcher.wait();
    host.frame(*window);
    ASSERT_TRUE(window->logo);
    const int uploads = host.uploads;
    const int width = window->logo->width, height = window->logo->height;
    host.pixelScale = 1.25f;  // still the 1x picture: nothing uploaded
    window->scaleChanged(host);
    EXPECT_EQ(host.uploads, uploads);
    host.pixelScale = 2.0f;
    window->scaleChanged(host);
    // Crossing the limit of 1.5 costs exactly one upload, and the picture goes from 270 x 79 to
    // 540 x 158.
    EXPECT_EQ(host.uploads, uploads + 1);
    ASSERT_TRUE(window->logo);
    EXPECT_EQ(window->logo->width, 2 * width);
    EXPECT_EQ(window->logo->height, 2 * height);
    host.pixelScale = 1.0f;
    window->scaleChanged(host);
    EXPECT_EQ(window->logo->width, width);
}

TEST_F(StatusWindowTest, ClearColourIsTheBackground) {
    auto window = open();
    // The board is not needed here, but the entry writes into the catcher, so the test waits for
    // that before the fixture goes.
    catcher.wait();
    EXPECT_EQ(window->clearColour(), Palette::Background);
}

}  // namespace
}  // namespace zundel
