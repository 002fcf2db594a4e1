// When the start-up decision says run mode, the probe appends one line to the
// file named by ZUNDEL_PROBE_RECORD and exits with status 0:
//   run <self> <file version> <settled> <command line>
// <self> is the running executable's path as hexadecimal UTF-8; <settled> is
// "-" without TOLVAR_SETTLED, otherwise "=" and the value in hexadecimal;
// <command line> is rawCommandLineHex() ("-" when empty). Uninstall mode and a
// hand-over exit with status 0 and record nothing; a missing record variable
// exits with status 3.
#include "main/settle_probe.h"

#include <string>
#include <string_view>

#include "main/settle.h"
#include "main/startup.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/self.h"
#include "platform/text.h"

namespace {

std::string hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace

int main() {
    if (zundel::decideStartup() == zundel::StartupDecision::Exit) return 0;

    auto recordPath = zundel::platform::getEnvPath("ZUNDEL_PROBE_RECORD");
    if (!recordPath || recordPath->empty()) return 3;
    auto self = zundel::platform::executablePath();
    std::string selfText = self ? zundel::platform::pathText(*self) : std::string();
    auto version = self ? zundel::readFileVersion(*self) : zundel::FileVersion{};
    auto settled = zundel::platform::getEnv("TOLVAR_SETTLED");
    std::string raw = zundel::probe::rawCommandLineHex();

    std::string line = "run " + hex(selfText) + " ";
    for (int i = 0; i < 4; ++i) line += std::to_string(version.parts[i]) + (i < 3 ? "." : " ");
    line += settled ? "=" + hex(*settled) : std::string("-");
    line += " " + (raw.empty() ? std::string("-") : raw) + "\n";
    return zundel::platform::appendShared(*recordPath, line) ? 0 : 4;
}
