/*
 * Replaces ${name} markers in a text with the values of a fixed set of variables.
 * findTemplateMarker locates one marker from a given position and reports where it ends;
 * templateMarkers repeats that to list them, and expandTemplate repeats it to copy the text
 * between markers and put each value in. Expansion is all or nothing: a marker it cannot fill
 * fails the whole text.
 */
#include "work/template.h"

#include <utility>

namespace zundel {

// Names and values are paired by position, so the order of these parameters must follow
// kTemplateVariableNames.
TemplateVariables::TemplateVariables(std::string sep, std::string launcherFiles, std::string commonDir,
                                     std::string javaHome, std::string javaExecutable)
    : variables_{{{std::string(kTemplateVariableNames[0]), std::move(sep)},
                  {std::string(kTemplateVariableNames[1]), std::move(launcherFiles)},
                  {std::string(kTemplateVariableNames[2]), std::move(commonDir)},
                  {std::string(kTemplateVariableNames[3]), std::move(javaHome)},
                  {std::string(kTemplateVariableNames[4]), std::move(javaExecutable)}}} {}

std::optional<TemplateMarker> findTemplateMarker(std::string_view text, std::size_t from) {
    const std::size_t open = text.find("${", from);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = text.find('}', open + 2);
    // An unclosed marker takes the whole rest of the text as its name and ends at the text's end,
    // so nothing is left to search after it.
    if (close == std::string_view::npos) return TemplateMarker{open, text.substr(open + 2), false, text.size()};
    // In "a${sep}b" the marker opens at 1 and closes at 6: the name is the 3 characters from 3,
    // and the search goes on at 7.
    return TemplateMarker{open, text.substr(open + 2, close - open - 2), true, close + 1};
}

std::vector<TemplateMarker> templateMarkers(std::string_view text) {
    std::vector<TemplateMarker> markers;
    for (auto marker = findTemplateMarker(text, 0); marker; marker = findTemplateMarker(text, marker->end)) {
        markers.push_back(*marker);
        if (!marker->closed) break;
    }
    return markers;
}

// The view refers to the stored value and must not outlive this object. A known variable with an
// empty value is still found, which lets expandTemplate report the two cases differently.
std::optional<std::string_view> TemplateVariables::find(std::string_view name) const {
    for (const auto& variable : variables_)
        if (variable.name == name) return std::string_view(variable.value);
    return std::nullopt;
}

Result<std::string> expandTemplate(std::string_view text, const TemplateVariables& variables) {
    std::string result;
    std::size_t position = 0;
    for (;;) {
        const auto marker = findTemplateMarker(text, position);
        if (!marker) {
            result.append(text.substr(position));
            return result;
        }
        result.append(text.substr(position, marker->open - position));
        if (!marker->closed) return fail(std::string(text) + " leaves a ${ unclosed");
        auto value = variables.find(marker->name);
        if (!value)
            return fail(std::string(text) + " names ${" + std::string(marker->name) + "}, which is nothing here");
        if (value->empty())
            return fail(std::string(text) + " names ${" + std::string(marker->name) +
                        "}, and there is nothing to put there");
        result.append(*value);
        // Moves on in the original text, not in the result, so a "${" inside an inserted value is
        // never expanded.
        position = marker->end;
    }
}

}  // namespace zundel
