// A process that holds a directory's lock for the lock tests.
//
//   lock_holder hold DIR READY STOP [child]
//       takes the lock of DIR (waiting for it), starts a copy of itself that
//       merely waits for STOP when "child" is given, creates the file READY,
//       waits until the file STOP exists (at most a minute, and no longer
//       than its directory exists), and ends at once
//       without releasing anything, as a killed process would.
//   lock_holder wait STOP
//       waits in the same way, then ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/directory_lock.h"
#include "platform/process.h"
#include "platform/self.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

// Until `stop` exists or its directory has gone (the test ended).
void waitFor(const fs::path& stop) {
    for (int i = 0; i < 3000 && !fs::exists(stop) && fs::exists(stop.parent_path()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

int run(const std::vector<std::string>& args) {
    using namespace zundel::platform;
    if (args.size() == 2 && args[0] == "wait") {
        waitFor(pathFromUtf8(args[1]));
        return 0;
    }
    if ((args.size() != 4 && args.size() != 5) || args[0] != "hold") return 2;
    std::error_code error;
    auto lock = DirectoryLock::take(pathFromUtf8(args[1]), error);
    if (!lock) {
        std::fprintf(stderr, "lock_holder: no lock: %s\n", error.message().c_str());
        return 1;
    }
    if (args.size() == 5) {
        if (startDetached(*executablePath(), {"wait", args[3]}, currentEnvironment())) return 1;
    }
    std::ofstream(pathFromUtf8(args[2])) << "held\n";
    waitFor(pathFromUtf8(args[3]));
    // Ends with the lock still taken: the system must release it.
    lock.release();
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
