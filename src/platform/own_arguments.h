// The running process's own command-line arguments, and starting a program
// with exactly those arguments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zundel::platform {

struct OwnArgument {
    // UTF-8; where the native form is not valid Unicode (unpaired UTF-16
    // surrogates on Windows, invalid UTF-8 on Linux) U+FFFD stands in.
    std::string text;
    // Whether the native form was valid Unicode.
    bool valid = true;
};

// The arguments the running process received, without its program path, in
// order. Windows: the process's command line as CommandLineToArgvW splits it;
// Linux: argv.
std::vector<OwnArgument> ownArguments();

// Starts `program` with the running process's own arguments exactly as this
// process received them, also when they are not valid Unicode (Windows: the
// raw tail of our command line after the program part, behind the quoted
// `program`; Linux: the argument bytes), and with the running process's
// environment plus `name` set to `value`, in `workingDirectory`. No creation
// flags; nothing of the new process is kept or waited for. Returns the
// system's error when it cannot be started.
std::error_code startWithOwnArguments(const std::filesystem::path& program,
                                      const std::filesystem::path& workingDirectory, std::string_view name,
                                      std::string_view value);

}  // namespace zundel::platform
