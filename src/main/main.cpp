// The program's entry point.
#include <memory>
#include <optional>

#include "base/log_file.h"
#include "main/error_reporting.h"
#include "main/run_mode.h"
#include "main/startup.h"
#include "platform/console.h"
#include "platform/process_exit.h"
#include "work/update_worker.h"

int main() {
    using namespace zundel;
    // The banner; a process without a standard error stream writes nothing.
    platform::writeStderr(bannerLine());
    // Fatal internal errors from here on go to our hook.
    installFatalErrorHook();
    // The start-up decision: uninstall mode, or settling that handed over to
    // the installed copy, ends the process here.
    if (decideStartup() == StartupDecision::Exit) platform::exitNow(0);
    // Run mode. The launcher channel's document is fetched while the system
    // opens the window (WindowOptions::windowOpening says from when), and the
    // worker, started once the window exists, takes it. The process ends at
    // once afterwards, whatever the update worker is still doing.
    const WorkerSettings settings = WorkerSettings::builtIn();
    // Set on the main thread before the worker thread is started.
    auto prefetched = std::make_shared<std::optional<DocumentPrefetch>>();
    StatusWindowOptions options;
    options.windowOpening = [&settings, prefetched] { *prefetched = UpdateWorker::prefetchChannelDocument(settings); };
    int status = runMode(
        [settings, prefetched](std::vector<std::string> arguments, StatusBoard board) {
            UpdateWorker::run(std::move(arguments), std::move(board), settings,
                              prefetched->has_value() ? &**prefetched : nullptr);
        },
        std::move(options));
    platform::exitNow(status);
}
