// The application object of the window: reads the status board every frame
// and shows the progress view while the update worker runs, closes the window
// after a successful start of the launcher, and after a failure grows the
// window to 480 x 350, re-centres it once and shows the failure view. A copy
// that waits for another copy of the program moves its window aside (see
// copy_placement.h). Esc closes the window as its close box does; Tab moves
// the keyboard focus through the failure view's buttons and link.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "board/redraw_notifier.h"
#include "board/status_board.h"
#include "ui/copy_placement.h"
#include "ui/failure_view.h"
#include "ui/focus_ring.h"
#include "ui/prepared_assets.h"
#include "ui/theme.h"
#include "ui/window_host.h"

namespace zundel {

// The body of the update worker's thread: it gets the argument list and its
// copy of the board, writes to the board as it goes and calls
// StatusBoard::finish as its last act.
using WorkerEntry = std::function<void(std::vector<std::string> arguments, StatusBoard board)>;

class StatusWindow final : public WindowApp {
public:
    // The window's inner size while working and after a failure.
    static constexpr LogicalSize kWorkingSize{420, 188};
    static constexpr LogicalSize kFailureSize{480, 350};

    // The application factory, called once when the native window exists:
    // dark title bar, the RedrawNotifier and the StatusBoard, the worker
    // thread (detached, never waited for), the theme, the logo texture.
    // What `prepared` holds for the host's scale is used instead of making
    // it here.
    static std::unique_ptr<StatusWindow> create(WindowHost& host, std::vector<std::string> arguments,
                                                WorkerEntry worker,
                                                FailureView::Actions actions = FailureView::defaultActions(),
                                                PreparedAssets* prepared = nullptr);
    ~StatusWindow() override;

    void frame(WindowHost& host) override;
    Colour clearColour() const override { return Palette::Background; }
    // Rebuilds the theme and fonts for the host's new scale.
    void scaleChanged(WindowHost& host) override;

    // The fields of the application object.
    StatusBoard board;
    std::optional<Texture> logo;
    std::optional<std::string> failureHeader;
    bool copied = false;
    bool recentred = false;
    bool closeRequested = false;
    // Set on the first frame that shows the status line of a copy waiting
    // for another copy, once the window's place is known; never cleared.
    std::optional<copyPlacement::OtherCopy> otherCopy;

private:
    // Where the failure view's window goes once it has its size: centred on
    // the monitor, or beside the other copy for a copy that waited.
    void recentre(WindowHost& host);
    void keepClearOfOtherCopy(WindowHost& host);

    StatusWindow(StatusBoard board, RedrawNotifier notifier, Ui ui, FailureView::Actions actions);

    RedrawNotifier notifier_;
    Ui ui_;
    std::string_view logoPicture_;  // the picture the logo texture shows
    FailureView::Actions actions_;
    FocusRing focus_;
};

// Test settings of the window; the program uses the defaults.
struct StatusWindowOptions {
    bool modernRenderer = false;
    FailureView::Actions actions = FailureView::defaultActions();
    // Called once the window exists, before the application object is made.
    std::function<void(const WindowHost& host)> onWindowCreated;
    // Called once, on the main thread, while the system opens the window (the
    // longest wait of a start): work that can run meanwhile is started here
    // (WindowOptions::windowOpening tells when).
    std::function<void()> windowOpening;
};

// Opens the window ("Quorvane", application id "quorvane", 420 x 188, the
// application icon) with StatusWindow::create as its factory, which hands the
// arguments on to `worker`, and runs it until it closes.
[[nodiscard]] Status runStatusWindow(std::vector<std::string> arguments, WorkerEntry worker,
                                     StatusWindowOptions options = StatusWindowOptions());

}  // namespace zundel
