// Expansion of the templates in the channel manifest's command lines: each
// "${name}" marker is replaced by the value of one of five fixed variables.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zundel {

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
Result<std::string> expandTemplate(std::string_view text, const TemplateVariables& variables);

}  // namespace zundel
