// The options of one command of zundel-publish, read against the command's
// list of the options it takes. Pure: it writes nothing and opens nothing.
//
// The rules: every argument after the command's name is an option, "--NAME
// VALUE" or "--NAME=VALUE" (a flag takes no value and refuses "=VALUE"); an
// option is given once unless it is repeatable; every required option must be
// given. "--help" or "-h" anywhere among the arguments asks for the command's
// help, unless a fault stands before it.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zundel::publish {

struct OptionRule {
    std::string_view name;  // without the leading "--"
    bool takesValue = true;
    bool required = false;
    bool repeatable = false;
};

// A wrong command line; the message goes out with a pointer to the help.
struct UsageError {
    std::string message;
};

// The arguments asked for the command's help.
struct HelpAsked {};

// Each option given, by name, to its values in command-line order (a flag's
// value is empty).
using ParsedOptions = std::map<std::string, std::vector<std::string>, std::less<>>;

// Reads `arguments`, those after the command's name. The first fault is
// returned.
std::variant<ParsedOptions, UsageError, HelpAsked> parseOptions(std::span<const OptionRule> options,
                                                                std::span<const std::string> arguments);

// The first value of the option `name`, empty when it was not given.
std::string single(const ParsedOptions& parsed, std::string_view name);

}  // namespace zundel::publish
