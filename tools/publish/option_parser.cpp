#include "publish/option_parser.h"

#include <algorithm>
#include <optional>

namespace zundel::publish {

std::variant<ParsedOptions, UsageError, HelpAsked> parseOptions(std::span<const OptionRule> options,
                                                                std::span<const std::string> arguments) {
    ParsedOptions parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") return HelpAsked{};
        if (!argument.starts_with("--")) return UsageError{"unexpected argument " + argument};
        std::string name = argument.substr(2);
        std::optional<std::string> value;
        if (const std::size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const auto rule = std::find_if(options.begin(), options.end(),
                                       [&](const OptionRule& option) { return option.name == name; });
        if (rule == options.end()) return UsageError{"unknown option --" + name};
        if (rule->takesValue && !value) {
            if (i + 1 == arguments.size()) return UsageError{"--" + name + " needs a value"};
            value = arguments[++i];
        }
        if (!rule->takesValue && value) return UsageError{"--" + name + " takes no value"};
        auto& values = parsed[name];
        if (!values.empty() && !rule->repeatable) return UsageError{"--" + name + " is given more than once"};
        values.push_back(value.value_or(""));
    }
    for (const OptionRule& option : options) {
        if (option.required && !parsed.contains(option.name)) {
            return UsageError{"--" + std::string(option.name) + " is missing"};
        }
    }
    return parsed;
}

std::string single(const ParsedOptions& parsed, std::string_view name) {
    const auto found = parsed.find(name);
    return found == parsed.end() ? std::string() : found->second.front();
}

}  // namespace zundel::publish
