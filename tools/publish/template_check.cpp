/*
 * Finds template markers the launcher would fail on, by running each argument and environment
 * value through the marker scanner and comparing the names with the program's variable table.
 * Messages gather in one vector, so a faulty marker does not end the search.
 */
#include "publish/template_check.h"

#include <algorithm>

#include "work/template.h"

namespace zundel::publish {

namespace {

std::string knownNames() {
    std::string known;
    for (const std::string_view name : kTemplateVariableNames) {
        if (!known.empty()) known += ", ";
        known += name;
    }
    return "(known: " + known + ")";
}

void checkTemplate(const std::string& where, const std::string& text, std::vector<std::string>& problems) {
    for (const TemplateMarker& marker : templateMarkers(text)) {
        // An unclosed marker is reported as such and its name is not looked up, so one marker
        // gives at most one message.
        if (!marker.closed) {
            problems.push_back(where + ": ${" + std::string(marker.name) + " leaves a ${ unclosed " + knownNames());
        } else if (std::find(kTemplateVariableNames.begin(), kTemplateVariableNames.end(), marker.name) ==
                   kTemplateVariableNames.end()) {
            problems.push_back(where + ": ${" + std::string(marker.name) + "} is not a variable " + knownNames());
        }
    }
}

}  // namespace

std::vector<std::string> templateProblems(const std::vector<CommandLine>& commandLines) {
    std::vector<std::string> problems;
    for (std::size_t line = 0; line < commandLines.size(); ++line) {
        const std::string prefix = "command line " + std::to_string(line);
        const CommandLine& commandLine = commandLines[line];
        for (std::size_t argument = 0; argument < commandLine.arguments.size(); ++argument) {
            checkTemplate(prefix + ", argument " + std::to_string(argument), commandLine.arguments[argument], problems);
        }
        for (const auto& [name, value] : commandLine.environment) {
            checkTemplate(prefix + ", the value of " + name, value, problems);
        }
    }
    return problems;
}

}  // namespace zundel::publish
