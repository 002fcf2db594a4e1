// The application object of the window: reads the status board every frame
// and shows the progress view while the update worker runs, closes the window
// after a successful start of the launcher, and after a failure grows the
// window to 480 x 350, re-centres it once and shows the failure view.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "board/redraw_notifier.h"
#include "board/status_board.h"
#include "ui/failure_view.h"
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

    // The fields of the application object.
    StatusBoard board;
    std::optional<Texture> logo;
    std::optional<std::string> failureHeader;
    bool copied = false;
    bool recentred = false;
    bool closeRequested = false;

private:
    StatusWindow(StatusBoard board, RedrawNotifier notifier, Ui ui, FailureView::Actions actions);

    RedrawNotifier notifier_;
    Ui ui_;
    FailureView::Actions actions_;
};

// Test settings of the window; the program uses the defaults.
struct StatusWindowOptions {
    bool modernRenderer = false;
    FailureView::Actions actions = FailureView::defaultActions();
    // Called once the window exists, before the application object is made.
    std::function<void(const WindowHost& host)> onWindowCreated;
};

// Opens the window ("Quorvane", application id "quorvane", 420 x 188, the
// application icon) with StatusWindow::create as its factory, which hands the
// arguments on to `worker`, and runs it until it closes.
Status runStatusWindow(std::vector<std::string> arguments, WorkerEntry worker,
                       StatusWindowOptions options = StatusWindowOptions());

}  // namespace zundel
