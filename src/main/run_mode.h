// Run mode: the window, and with it the update worker.
#pragma once

#include "ui/status_window.h"

namespace zundel {

// Collects the arguments without the program path (one that is not valid
// Unicode is a fatal internal error), opens the window with `worker` as the
// update worker and runs it until it closes. Returns the exit status: 0, or 1
// after the window could not be opened (then the log line "the window did not
// open: …", the error box captioned mainTexts::windowFailedCaption and "Error: …"
// on the standard error stream).
int runMode(WorkerEntry worker, StatusWindowOptions options = StatusWindowOptions());

}  // namespace zundel
