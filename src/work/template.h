// Expansion of the templates in the channel manifest's command lines: each
// "${name}" marker is replaced by the value of one of five fixed variables.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zundel {

// The names a template can use, in the order TemplateVariables holds them.
inline constexpr std::array<std::string_view, 5> kTemplateVariableNames = {"sep", "launcherFiles", "commonDir",
                                                                             "javaHome", "javaExecutable"};

// One marker of a template: "${" at `open`, the name after it up to the first
// "}" (or, when there is none, up to the end of the text), and where the text
// goes on after the marker.
struct TemplateMarker {
    std::size_t open = 0;
    std::string_view name;
    bool closed = false;
    std::size_t end = 0;
};

// The first marker of `text` at or after `from`; none when no "${" follows.
std::optional<TemplateMarker> findTemplateMarker(std::string_view text, std::size_t from);

// Every marker of `text` in order; an unclosed one, if any, comes last.
std::vector<TemplateMarker> templateMarkers(std::string_view text);

struct TemplateVariable {
    std::string name;
    std::string value;
};

// The five variables a template can name, always in this order.
class TemplateVariables {
public:
    TemplateVariables(std::string sep, std::string launcherFiles, std::string commonDir, std::string javaHome,
                      std::string javaExecutable);

    const std::array<TemplateVariable, 5>& variables() const { return variables_; }

    // The value of the variable whose name equals `name` byte for byte.
    std::optional<std::string_view> find(std::string_view name) const;

private:
    std::array<TemplateVariable, 5> variables_;
};

// Replaces every marker of `text` by its variable's value. A marker opens at
// "${" and closes at the first "}" after it; there is no escape, and inserted
// values are never scanned again. Fails, naming the whole template, on an
// unclosed marker, an unknown name or an empty value.
[[nodiscard]] Result<std::string> expandTemplate(std::string_view text, const TemplateVariables& variables);

}  // namespace zundel
