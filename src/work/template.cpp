#include "work/template.h"

#include <utility>

namespace zundel {

TemplateVariables::TemplateVariables(std::string sep, std::string launcherFiles, std::string commonDir,
                                     std::string javaHome, std::string javaExecutable)
    : variables_{{{"sep", std::move(sep)},
                  {"launcherFiles", std::move(launcherFiles)},
                  {"commonDir", std::move(commonDir)},
                  {"javaHome", std::move(javaHome)},
                  {"javaExecutable", std::move(javaExecutable)}}} {}

std::optional<std::string_view> TemplateVariables::find(std::string_view name) const {
    for (const auto& variable : variables_)
        if (variable.name == name) return std::string_view(variable.value);
    return std::nullopt;
}

Result<std::string> expandTemplate(std::string_view text, const TemplateVariables& variables) {
    std::string result;
    std::size_t position = 0;
    for (;;) {
        std::size_t open = text.find("${", position);
        if (open == std::string_view::npos) {
            result.append(text.substr(position));
            return result;
        }
        result.append(text.substr(position, open - position));
        std::size_t close = text.find('}', open + 2);
        if (close == std::string_view::npos) return fail(std::string(text) + " leaves a ${ unclosed");
        std::string_view name = text.substr(open + 2, close - open - 2);
        auto value = variables.find(name);
        if (!value)
            return fail(std::string(text) + " names ${" + std::string(name) + "}, which is nothing here");
        if (value->empty())
            return fail(std::string(text) + " names ${" + std::string(name) +
                        "}, and there is nothing to put there");
        result.append(*value);
        position = close + 1;
    }
}

}  // namespace zundel
