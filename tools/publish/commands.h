// The commands of zundel-publish: each takes its parsed options, checks what
// the option parser cannot (numbers, names, keys), does its work and returns
// the exit status. The command table in cli.cpp names each with its help and
// options.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "publish/option_parser.h"

namespace zundel::publish {

// Where a command writes, and the two ways it ends early.
struct CommandIo {
    std::ostream& out;  // results
    std::ostream& err;  // progress, warnings and errors
    std::string_view command;

    // Names a fault of the command line with a pointer to the command's help;
    // returns kExitUsage.
    int usageError(const std::string& message) const;
    // Names the failure; returns kExitFailed.
    int failed(const Error& error) const;
};

int runKeygen(const CommandIo& io, const ParsedOptions& options);
int runPubkey(const CommandIo& io, const ParsedOptions& options);
int runRuntime(const CommandIo& io, const ParsedOptions& options);
int runLauncher(const CommandIo& io, const ParsedOptions& options);
int runRelease(const CommandIo& io, const ParsedOptions& options);
int runVerify(const CommandIo& io, const ParsedOptions& options);

}  // namespace zundel::publish
