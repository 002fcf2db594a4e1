/*
 * Turns a list of command lines into one started Java process. planLaunch picks the command line
 * that fits the host, expands the templates in its arguments and environment values, and returns a
 * complete plan without starting anything. startLauncher plans with the values of
 * LaunchHost::current(), settles the working directory and only then starts the program, so a plan
 * that fails leaves no process behind.
 */
#include "work/launcher_start.h"

#include <algorithm>

#include "base/build_settings.h"
#include "base/locations.h"
#include "base/try.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/java_runtime.h"
#include "platform/self.h"
#include "platform/text.h"
#include "work/java.h"
#include "work/template.h"
#include "work/texts.h"

namespace zundel {

namespace {

// An absent list places no limit and fits every word; a list that is present but empty fits none.
bool fits(const std::optional<std::vector<std::string>>& words, std::string_view word) {
    return !words || std::find(words->begin(), words->end(), word) != words->end();
}

}  // namespace

LaunchHost LaunchHost::current() {
    return LaunchHost{
        .platformWord = std::string(settings::kPlatformWord),
        .architecture = std::string(settings::kArchitecture),
        .pathListSeparator = std::string(platform::pathListSeparator()),
        .environment = platform::currentEnvironment(),
        .executable = platform::executablePath(),
    };
}

// The result points into `commands`, so it is valid only while that vector lives unchanged. Null
// means that nothing fits, which planLaunch reports as an error.
const CommandLine* chooseCommandLine(const std::vector<CommandLine>& commands, std::string_view platformWord,
                                     std::string_view architecture) {
    // Order decides between several fits: a general entry without lists placed before a specific
    // one hides it.
    for (const auto& command : commands)
        if (fits(command.os, platformWord) && fits(command.arch, architecture)) return &command;
    return nullptr;
}

void setVariable(platform::Environment& environment, std::string_view name, std::string value) {
    auto same = [&](const platform::EnvironmentVariable& v) { return platform::sameVariableName(v.name, name); };
    auto first = std::find_if(environment.begin(), environment.end(), same);
    if (first == environment.end()) {
        environment.push_back({std::string(name), std::move(value)});
        return;
    }
    // The new setting takes the place of the first one, name and all; any
    // further settings of that name would shadow or contradict it.
    first->name = std::string(name);
    first->value = std::move(value);
    // Starts behind the entry just set, which would otherwise match and be erased too. With A=1,
    // B=2, A=3, setting A to 9 leaves A=9, B=2.
    environment.erase(std::remove_if(first + 1, environment.end(), same), environment.end());
}

Result<LaunchPlan> planLaunch(const std::filesystem::path& javaProgram, const std::filesystem::path& commonDirectory,
                              const std::filesystem::path& launcherFilesDirectory,
                              const std::vector<CommandLine>& commands,
                              const std::vector<std::string>& ownArguments, const LaunchHost& host) {
    const CommandLine* command = chooseCommandLine(commands, host.platformWord, host.architecture);
    if (command == nullptr) return fail(std::string(workTexts::noCommandLineForSystem));

    // The arguments are all strings, so their order matters: separator, launcher files, common
    // directory, Java home, Java program.
    TemplateVariables variables(host.pathListSeparator, platform::pathText(launcherFilesDirectory),
                                platform::pathText(commonDirectory), platform::pathText(javaHomeOf(javaProgram)),
                                platform::pathText(javaProgram));

    LaunchPlan plan{.program = javaProgram,
                    .arguments = {},
                    .environment = host.environment,
                    .workingDirectory = Locations::installDirectory(commonDirectory)};
    for (const auto& argument : command->arguments) {
        auto expanded = ZUNDEL_TRY(expandTemplate(argument, variables));
        plan.arguments.push_back(std::move(expanded));
    }
    // Appended after the expansion, so a "${" in an argument the user gave reaches the launcher as
    // it stands instead of being read as a template.
    plan.arguments.insert(plan.arguments.end(), ownArguments.begin(), ownArguments.end());

    // Applied on top of the inherited environment: a variable named here replaces the inherited
    // one, and the others pass through unchanged. Values can name only the template variables, not
    // environment variables.
    for (const auto& [name, value] : command->environment) {
        auto expanded = ZUNDEL_TRY(expandTemplate(value, variables));
        setVariable(plan.environment, name, std::move(expanded));
    }
    // Set after the command line's own variables, so these two win over entries of the same name
    // there. When the executable is unknown neither is set, and a value inherited or given by the
    // command line stays.
    if (host.executable) {
        setVariable(plan.environment, "TOLVAR_ZUNDEL_VERSION", std::string(settings::kVersionText));
        setVariable(plan.environment, "TOLVAR_ZUNDEL_PATH", platform::pathText(*host.executable));
    }
    return plan;
}

Status startLauncher(const std::filesystem::path& javaProgram, const std::filesystem::path& commonDirectory,
                     const std::filesystem::path& launcherFilesDirectory, const std::vector<CommandLine>& commands,
                     const std::vector<std::string>& ownArguments) {
    auto plan = ZUNDEL_TRY(planLaunch(javaProgram, commonDirectory, launcherFilesDirectory, commands, ownArguments,
                                      LaunchHost::current()));
    // The start-up makes the install directory; where it could not, the
    // common directory, which the worker made, stands in.
    if (!platform::isDirectory(plan.workingDirectory)) plan.workingDirectory = commonDirectory;
    // An error here concerns the start itself; how the program fares afterwards is not seen.
    std::error_code error =
        platform::startDetached(plan.program, plan.arguments, plan.environment, plan.workingDirectory);
    if (error)
        return fail(Error(workTexts::cannotStart(platform::pathText(javaProgram))).because(platform::errorText(error)));
    return {};
}

}  // namespace zundel
