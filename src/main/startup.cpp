#include "main/startup.h"

#include <system_error>

#include "base/locations.h"
#include "main/settle.h"
#include "main/uninstall.h"
#include "platform/env.h"
#include "platform/file_system.h"
#include "platform/own_arguments.h"
#include "platform/self.h"
#include "platform/text.h"

namespace zundel {

namespace fs = std::filesystem;

bool sameExecutablePath(std::string_view running, std::string_view installed) {
    if (running.size() != installed.size()) return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < running.size(); ++i)
        if (fold(running[i]) != fold(installed[i])) return false;
    return true;
}

StartupDecision decideStartup() {
    auto running = platform::executablePath();
    if (!running) return StartupDecision::RunMode;
    auto common = Locations::commonDirectory();
    if (!common) return StartupDecision::RunMode;
    // The per-user directory is joined with ".tolvar/common", a forward
    // slash included. Windows reports the running executable with its own
    // separators only, so our paths take them too: otherwise the installed
    // copy would never recognise itself, and the shortcut, the uninstall
    // entry and the removal command would carry mixed separators.
    fs::path installDirectory = Locations::installDirectory(*common).make_preferred();
    if (platform::createDirectories(installDirectory)) return StartupDecision::RunMode;
    fs::path installed = Locations::installedExecutable(installDirectory);

    // Only the first argument counts, and only in exactly this form.
    auto arguments = platform::ownArguments();
    if (!arguments.empty() && arguments.front().text == "--uninstall") {
        uninstall(installDirectory);
        return StartupDecision::Exit;
    }

    if (sameExecutablePath(platform::pathText(*running), platform::pathText(installed))) {
        registerUninstallEntry(installed);
        return StartupDecision::RunMode;
    }
    if (platform::getEnv("TOLVAR_SETTLED")) return StartupDecision::RunMode;
    return settle(*running, installDirectory) ? StartupDecision::Exit : StartupDecision::RunMode;
}

}  // namespace zundel
