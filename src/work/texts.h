// The texts of the update worker and the launcher's start that the user
// reads: the Russian messages that end a run, first in the failure view's
// details. (The status lines they post are the board's, board/status_lines.h;
// the English messages of an error chain stay beside the operation they name.)
#pragma once

#include <string>
#include <string_view>

namespace zundel::workTexts {

// No server and no stored launcher channel to start from: "сервер недоступен
// ({reason}), а локальной копии нет", the reason as the log writes it.
std::string serverUnreachableNoLocalCopy(std::string_view reason);

// No runtime to be had and none installed: "среда недоступна ({reason}), а
// установленной нет".
std::string runtimeUnavailableNoneInstalled(std::string_view reason);

// The channel manifest has no command line for this system.
inline constexpr std::string_view noCommandLineForSystem = "в манифесте нет команды запуска для этой системы";

// The Java program could not be started: "не удалось запустить {program}".
std::string cannotStart(std::string_view program);

}  // namespace zundel::workTexts
