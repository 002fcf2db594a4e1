/*
 * Connects a detached worker thread to one ImGui window through a shared status board.
 * runStatusWindow sets the options and blocks while the window lives; its factory calls create,
 * which starts the worker before it loads fonts and logo. From then on frame polls a board
 * snapshot and picks the view: progress while there is no failure, the failure view afterwards.
 * Window moves and resizes are requests to the host, so fields such as otherCopy, failureHeader
 * and recentred remember across frames which step has been taken.
 */
#include "ui/status_window.h"

#include <cmath>
#include <system_error>
#include <thread>

#include "base/build_settings.h"
#include "base/fatal.h"
#include "base/header_line.h"
#include "board/status_lines.h"
#include "platform/window_frame.h"
#include "ui/image.h"
#include "ui/logo_block.h"
#include "ui/progress_view.h"

namespace zundel {

namespace {

// The whole window as one borderless panel filled with Palette::Background,
// with the view's padding (left and right, top and bottom) in logical pixels.
bool beginRoot(const Ui& ui, float horizontalPadding, float verticalPadding) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    // The padding must be pushed before Begin, which reads it for this window, and popped straight
    // after, so that child windows opened by the views get the theme's own padding.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui.px(horizontalPadding), ui.px(verticalPadding)));
    bool open = ImGui::Begin("root", nullptr,
                             ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    return open;
}

}  // namespace

StatusWindow::StatusWindow(StatusBoard board, RedrawNotifier notifier, Ui ui, FailureView::Actions actions)
    : board(std::move(board)), notifier_(std::move(notifier)), ui_(ui), actions_(std::move(actions)) {}

StatusWindow::~StatusWindow() {
    // The worker may outlive the window: its notifier copy goes silent here.
    notifier_.detach();
}

std::unique_ptr<StatusWindow> StatusWindow::create(WindowHost& host, std::vector<std::string> arguments,
                                                   WorkerEntry worker, FailureView::Actions actions,
                                                   PreparedAssets* prepared) {
    NativeWindow native = host.nativeWindow();
    if (native.win32) platform::useDarkTitleBar(native.handle);

    RedrawNotifier notifier(host.wakeUp());
    StatusBoard board = StatusBoard::create(notifier);
    // The thread constructor throws when the system cannot start a thread. Without a worker the
    // board would never get an outcome, so this ends the program. The thread gets its own copy of
    // the board, and starting it here lets it work while theme and logo are made.
    try {
        std::thread(std::move(worker), std::move(arguments), board).detach();
    } catch (const std::system_error& error) {
        fatal(std::string("cannot start the update worker thread: ") + error.what());
    }

    const float scale = host.scale();
    // take gives nothing when there is no prepared set for this scale; fonts and logo are then
    // made here on the calling thread.
    auto made = prepared != nullptr ? prepared->take(scale) : std::nullopt;
    Ui ui = made ? installTheme(scale, made->atlas, made->fonts) : installTheme(scale);
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<StatusWindow> window(new StatusWindow(board, notifier, ui, std::move(actions)));
    window->logoPicture_ = LogoBlock::pictureFor(scale);
    if (made) {
        // A prepared set without a logo leaves the window without one; the picture is not decoded
        // a second time.
        if (made->logo) window->logo = host.uploadTexture(*made->logo);
    } else if (auto picture = decodePng(LogoBlock::pictureFor(scale))) {
        window->logo = host.uploadTexture(*picture);
    }
    return window;
}

void StatusWindow::scaleChanged(WindowHost& host) {
    const float scale = host.scale();
    // Rebuilding the atlas destroys the fonts the old ui_ points to, so ui_ has to be replaced
    // before the next frame draws.
    ui_ = installTheme(scale);
    // The logo drawn for the new scale, where it is another picture. (The
    // renderer keeps the old texture until the window goes.)
    const std::string_view picture = LogoBlock::pictureFor(scale);
    // Compares addresses, not bytes: the question is whether another picture was chosen. If
    // decoding or uploading it fails, the old logo stays, and logoPicture_ still advances, so the
    // failure is not retried for the same picture.
    if (picture.data() != logoPicture_.data()) {
        if (auto decoded = decodePng(picture)) {
            if (auto texture = host.uploadTexture(*decoded)) logo = texture;
        }
        logoPicture_ = picture;
    }
}

void StatusWindow::keepClearOfOtherCopy(WindowHost& host) {
    auto inner = host.innerRect();
    auto outer = host.outerRect();
    auto monitor = host.monitorSize();
    // Unknown for now (a minimised window, say): the next frame tries again.
    if (!inner || !outer || !monitor || monitor->width <= 1 || monitor->height <= 1) return;
    // Setting otherCopy is what stops frame from calling this again, so it happens only after the
    // three measurements are known. recentre later uses the same value to place the grown window.
    otherCopy = copyPlacement::otherCopy(*outer, *inner, kFailureSize, *monitor);
    auto at = copyPlacement::place(*otherCopy, {outer->width, outer->height}, *monitor);
    host.requestOuterPosition(at.x, at.y);
}

void StatusWindow::recentre(WindowHost& host) {
    auto monitor = host.monitorSize();
    if (!monitor || monitor->width <= 1 || monitor->height <= 1) return;
    auto inner = host.innerRect();
    auto outer = host.outerRect();
    // The outer size counts the system's frame and title bar, so it is preferred; the inner size
    // stands in when the outer one is unknown.
    LogicalSize size{outer ? outer->width : inner->width, outer ? outer->height : inner->height};
    if (otherCopy) {
        auto at = copyPlacement::place(*otherCopy, size, *monitor);
        host.requestOuterPosition(at.x, at.y);
    } else {
        // For an outer size of 480 x 350 on a 1920 x 1080 monitor this gives (1920 - 480) / 2 =
        // 720 and (1080 - 350) / 2 = 365.
        host.requestOuterPosition((monitor->width - size.width) / 2, (monitor->height - size.height) / 2);
    }
}

void StatusWindow::frame(WindowHost& host) {
    // One snapshot serves the whole frame, so the outcome, status line and progress tested below
    // belong together even while the worker writes. It must outlive `failure`, which is taken from
    // its outcome.
    const StatusSnapshot snapshot = board.snapshot();
    const RunOutcome::Failure* failure = snapshot.outcome ? snapshot.outcome->failure() : nullptr;

    // The keyboard: Esc is the close box; Tab, Shift+Tab, Enter and Space
    // drive the focus stops.
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) host.requestClose();
    int moves = 0;
    // The last argument allows key repeat: holding Tab keeps moving the focus, while holding
    // Enter, Space or Esc acts once per press.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab), true)) moves = io.KeyShift ? -1 : 1;
    const bool press = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space), false);
    focus_.beginFrame(moves, press);
    // A destructor ends the focus frame, so endFrame runs after the view has offered its stops on
    // both paths, including the early return of the progress view.
    struct FrameEnd {
        FocusRing& focus;
        ~FrameEnd() { focus.endFrame(); }
    } frameEnd{focus_};

    if (!otherCopy && !failure && snapshot.statusLine == statusLine::waitingForOtherCopy) keepClearOfOtherCopy(host);

    if (failure == nullptr) {
        // The spinner shows only while the run is unfinished and no fraction is known.
        bool busy = !snapshot.outcome && !snapshot.progress;
        if (snapshot.outcome && !closeRequested) {
            // Success: the window closes itself, once.
            closeRequested = true;
            host.requestClose();
        }
        if (beginRoot(ui_, 28, 24))
            ProgressView::show(host, ui_, {logo, snapshot.statusLine, busy, snapshot.progress});
        // ImGui requires End for each Begin, even when Begin returned false, so it stands outside
        // the condition.
        ImGui::End();
        return;
    }

    // An empty failureHeader marks the first frame that sees the failure. The resize is requested
    // and the header text made just once, so the text stays the same while the view is shown.
    if (!failureHeader) {
        host.requestInnerSize(kFailureSize);
        failureHeader = headerLine();
        copied = false;
        recentred = false;
    }
    if (!recentred) {
        // The resize may take effect some frames later, and placing the window before that would
        // use the old size. A tolerance of 1 absorbs rounding from scaling: a width of 479.6
        // passes, 478.9 does not.
        auto inner = host.innerRect();
        if (inner && std::fabs(inner->width - kFailureSize.width) < 1 &&
            std::fabs(inner->height - kFailureSize.height) < 1) {
            recentre(host);
            recentred = true;
        }
    }
    if (beginRoot(ui_, 28, 22))
        FailureView::show(ui_, {logo, failure->details, *failureHeader, copied, &focus_}, actions_);
    ImGui::End();
}

Status runStatusWindow(std::vector<std::string> arguments, WorkerEntry worker, StatusWindowOptions options) {
    WindowOptions window;
    window.title = settings::kProductName;
    window.applicationId = settings::kApplicationId;
    window.innerSize = StatusWindow::kWorkingSize;
    window.icon = &applicationIcon;
    window.modernRenderer = options.modernRenderer;
    // Fonts and logo are made while the system opens the window, and so is
    // what the caller starts then.
    PreparedAssets prepared;
    // The callbacks hold references to locals of this function. That works because runWindow
    // returns only after the window has closed.
    window.scaleKnown = [&prepared](float scale) { prepared.start(scale); };
    window.windowOpening = options.windowOpening;
    // The factory is called once; the argument list moves through it.
    auto pending = std::make_shared<std::vector<std::string>>(std::move(arguments));
    return runWindow(window, [&](WindowHost& host) -> std::unique_ptr<WindowApp> {
        if (options.onWindowCreated) options.onWindowCreated(host);
        return StatusWindow::create(host, std::move(*pending), worker, options.actions, &prepared);
    });
}

}  // namespace zundel
