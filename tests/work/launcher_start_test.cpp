/*
 * Checks which command line is chosen, what launch is planned from it and how one variable is set
 * in an environment, without calling startLauncher. The platform words and the host are passed in
 * as values, so the choice and plan tests describe a made-up machine through testHost() and fixed
 * paths. Each plan test hands its commands to planLaunch and compares the resulting arguments,
 * environment or error messages. Variable names follow the rule of the system the tests run on, so
 * the last two tests expect different results on Windows.
 */
#include "work/launcher_start.h"

#include <gtest/gtest.h>

#include "base/build_settings.h"
#include "platform/process.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using Words = std::optional<std::vector<std::string>>;

// Used only for expectations about variable names. The command choice tests pass their platform
// word themselves.
const bool kWindows = settings::kPlatformWord == "windows";

// The marker becomes the only argument, so the chosen entry can be recognised by it. For `os` and
// `arch`, {} means no list, which fits everything, while a list that is present but empty fits
// nothing.
CommandLine command(std::string marker, Words os, Words arch) {
    return CommandLine{.arguments = {std::move(marker)}, .os = std::move(os), .arch = std::move(arch),
                         .environment = {}};
}

struct ChoiceCase {
    // Becomes part of the test's name, where googletest accepts only letters, digits and
    // underscores, and must be unique within the suite.
    const char* name;
    std::vector<CommandLine> commands;
    const char* chosen;  // the first argument of the chosen command, nullptr for none
};

class ChooseCommandLine : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseCommandLine, FirstFittingEntryInOrder) {
    const ChoiceCase& c = GetParam();
    // The words are fixed and not taken from the build, so the table gives the same results on
    // every system.
    const CommandLine* chosen = chooseCommandLine(c.commands, "windows", "x64");
    if (c.chosen == nullptr) {
        EXPECT_EQ(chosen, nullptr);
    } else {
        // Has to stop the test, since the next line dereferences the pointer.
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->arguments.front(), c.chosen);
    }
}

// An entry fits when each list it has contains the word asked for. In otherArchitectureSkipped the
// first entry has no system list, but {"arm64"} lacks "x64"; the second names "windows" and has
// "x64" among {"x86", "x64"}, so it is chosen. An empty list has to be spelled out as a vector,
// because a bare {} would mean no list at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseCommandLine,
    ::testing::Values(
        ChoiceCase{"noListsFitsAll", {command("any", {}, {})}, "any"},
        ChoiceCase{"otherSystemSkipped",
                   {command("linux", Words{{"linux"}}, {}), command("any", {}, {})}, "any"},
        ChoiceCase{"firstOfSeveralFitting",
                   {command("first", Words{{"linux", "windows"}}, Words{{"x64"}}), command("second", {}, {})},
                   "first"},
        ChoiceCase{"otherArchitectureSkipped",
                   {command("arm", {}, Words{{"arm64"}}), command("x64", Words{{"windows"}}, Words{{"x86", "x64"}})},
                   "x64"},
        ChoiceCase{"emptyListFitsNothing", {command("none", Words{std::vector<std::string>{}}, {})}, nullptr},
        ChoiceCase{"emptyArchListFitsNothing", {command("none", {}, Words{std::vector<std::string>{}})}, nullptr},
        ChoiceCase{"wordsCompareWithCase", {command("upper", Words{{"Windows"}}, {}), command("arch", {}, Words{{"X64"}})},
                   nullptr},
        ChoiceCase{"noCommandsAtAll", {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The separator "|" is used by neither Windows nor POSIX, so finding it in a plan proves that it
// came from the host value. "A" and the stale version are there to be replaced, and HOME to pass
// through untouched.
LaunchHost testHost() {
    return LaunchHost{
        .platformWord = std::string(settings::kPlatformWord),
        .architecture = "x64",
        .pathListSeparator = "|",
        .environment = {{"HOME", "/home/u"}, {"A", "own"}, {"TOLVAR_ZUNDEL_VERSION", "stale"}},
        .executable = fs::path("/opt/quorvane/Quorvane"),
    };
}

// The home derived from this path is two levels up, /data/jvm/x/jdk-21, which is the text expected
// for ${javaHome} below.
const fs::path kJava = "/data/jvm/x/jdk-21/bin/java";
const fs::path kCommon = "/data";
const fs::path kFiles = "/data/files";

TEST(PlanLaunch, ArgumentsAreExpandedTemplatesThenOwnArgumentsUnchanged) {
    std::vector<CommandLine> commands{
        command("skipped", Words{{"plan9"}}, {}),
        CommandLine{.arguments = {"-cp", "${launcherFiles}/a.jar${sep}${launcherFiles}/b.jar",
                                    "-Dhome=${javaHome}", "-Dexe=${javaExecutable}", "-Ddir=${commonDir}", "Main"},
                      .os = {}, .arch = {}, .environment = {}}};
    // Our own arguments are not templates: the last one looks like a marker and has to arrive as
    // written, and the empty one must not be dropped.
    std::vector<std::string> own{"--from-shortcut", "two words", "", "${sep}"};
    auto plan = planLaunch(kJava, kCommon, kFiles, commands, own, testHost());
    ASSERT_TRUE(plan.has_value()) << plan.error().logText();
    EXPECT_EQ(plan->program, kJava);
    // Nothing creates this directory, so the plan names it without regard to whether it exists.
    EXPECT_EQ(plan->workingDirectory, kCommon / "zundel") << "the install directory, wherever this copy runs";
    // "${launcherFiles}/a.jar${sep}${launcherFiles}/b.jar" turns into "/data/files/a.jar", "|" and
    // "/data/files/b.jar", all in one argument.
    EXPECT_EQ(plan->arguments,
              (std::vector<std::string>{"-cp", "/data/files/a.jar|/data/files/b.jar", "-Dhome=/data/jvm/x/jdk-21",
                                        "-Dexe=/data/jvm/x/jdk-21/bin/java", "-Ddir=/data", "Main",
                                        "--from-shortcut", "two words", "", "${sep}"}));
}

TEST(PlanLaunch, EnvironmentIsOwnThenEntryThenTheTwoAddedVariables) {
    // "A" collides with our own environment and TOLVAR_ZUNDEL_PATH with a variable added later, so
    // both kinds of replacement are covered.
    std::vector<CommandLine> commands{CommandLine{
        .arguments = {"Main"}, .os = {}, .arch = {},
        .environment = {{"A", "entry"}, {"JAVA_HOME", "${javaHome}"}, {"TOLVAR_ZUNDEL_PATH", "from manifest"},
                        {"Z", "${sep}"}}}};
    auto plan = planLaunch(kJava, kCommon, kFiles, commands, {}, testHost());
    ASSERT_TRUE(plan.has_value()) << plan.error().logText();
    std::vector<std::string> pairs;
    for (const auto& v : plan->environment) pairs.push_back(v.name + "=" + v.value);
    // A later setting replaces an earlier one where it stands; the added
    // variables win over the manifest's and over our own.
    EXPECT_EQ(pairs, (std::vector<std::string>{"HOME=/home/u", "A=entry",
                                               "TOLVAR_ZUNDEL_VERSION=" + std::string(settings::kVersionText),
                                               "JAVA_HOME=/data/jvm/x/jdk-21",
                                               "TOLVAR_ZUNDEL_PATH=/opt/quorvane/Quorvane", "Z=|"}));
}

TEST(PlanLaunch, WithoutOwnExecutablePathNeitherVariableIsAdded) {
    LaunchHost host = testHost();
    // The two variables are added together or not at all. Without an executable path, even the
    // version stays the inherited "stale", although the real version is known.
    host.executable.reset();
    std::vector<CommandLine> commands{
        CommandLine{.arguments = {"Main"}, .os = {}, .arch = {}, .environment = {{"B", "b"}}}};
    auto plan = planLaunch(kJava, kCommon, kFiles, commands, {}, host);
    ASSERT_TRUE(plan.has_value()) << plan.error().logText();
    std::vector<std::string> pairs;
    for (const auto& v : plan->environment) pairs.push_back(v.name + "=" + v.value);
    EXPECT_EQ(pairs, (std::vector<std::string>{"HOME=/home/u", "A=own", "TOLVAR_ZUNDEL_VERSION=stale", "B=b"}));
}

TEST(PlanLaunch, NoFittingEntryFailsWithOneMessage) {
    // Each entry fails for a different reason: the first by its system, the second by its
    // architecture, "riscv" against the host's "x64".
    std::vector<CommandLine> commands{command("x", Words{{"plan9"}}, {}), command("y", {}, Words{{"riscv"}})};
    auto plan = planLaunch(kJava, kCommon, kFiles, commands, {}, testHost());
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().messages(), std::vector<std::string>{"в манифесте нет команды запуска для этой системы"});
}

TEST(PlanLaunch, TemplateErrorsEndThePlanWithTheExpansionMessage) {
    // One broken template is among the arguments and one in the environment. The valid "ok" before
    // the first shows that a single bad template fails the whole plan. The message quotes the
    // template as written, with ${commonDir} still unexpanded.
    struct Case {
        CommandLine command;
        const char* message;
    } cases[] = {
        {CommandLine{.arguments = {"ok", "-Dx=${commonDir}/${nope}"}, .os = {}, .arch = {}, .environment = {}},
         "-Dx=${commonDir}/${nope} names ${nope}, which is nothing here"},
        {CommandLine{.arguments = {"ok"}, .os = {}, .arch = {}, .environment = {{"V", "${sep"}}},
         "${sep leaves a ${ unclosed"},
    };
    for (const auto& c : cases) {
        auto plan = planLaunch(kJava, kCommon, kFiles, {c.command}, {}, testHost());
        ASSERT_FALSE(plan.has_value());
        EXPECT_EQ(plan.error().messages(), std::vector<std::string>{c.message});
    }
    // An empty directory value cannot be put anywhere.
    auto plan = planLaunch(kJava, kCommon, fs::path(), {command("${launcherFiles}", {}, {})}, {}, testHost());
    ASSERT_FALSE(plan.has_value());
    // An empty value is an error of its own, with a different message from an unknown name, so it
    // cannot slip through as an empty argument.
    EXPECT_EQ(plan.error().outermost(), "${launcherFiles} names ${launcherFiles}, and there is nothing to put there");
}

TEST(SetVariable, LaterSettingReplacesEarlierByThisSystemsNameRule) {
    // Starts with X present twice, so that a single setting has to deal with both entries.
    platform::Environment environment{{"Path", "a"}, {"X", "1"}, {"Y", "2"}, {"X", "3"}};
    setVariable(environment, "PATH", "b");
    // The first X takes the new value in its place and the later one is dropped, leaving exactly
    // one.
    setVariable(environment, "X", "4");
    std::vector<std::string> pairs;
    for (const auto& v : environment) pairs.push_back(v.name + "=" + v.value);
    // On Windows "PATH" matches "Path", and the entry takes over the new spelling along with the
    // value. Elsewhere they are two variables, so "PATH" is appended at the end and "Path" keeps
    // "a".
    if (kWindows)
        EXPECT_EQ(pairs, (std::vector<std::string>{"PATH=b", "X=4", "Y=2"}));
    else
        EXPECT_EQ(pairs, (std::vector<std::string>{"Path=a", "X=4", "Y=2", "PATH=b"}));
}

TEST(SetVariable, NamesCompareWithoutCaseOnlyOnWindowsBeyondAsciiToo) {
    EXPECT_TRUE(platform::sameVariableName("JAVA_HOME", "JAVA_HOME"));
    // A name that is only the beginning of the other is a different name.
    EXPECT_FALSE(platform::sameVariableName("JAVA_HOME", "JAVA_HOM"));
    EXPECT_FALSE(platform::sameVariableName("A", "B"));
    EXPECT_EQ(platform::sameVariableName("java_home", "JAVA_HOME"), kWindows);
    // The two words differ only in the case of Cyrillic letters, so a comparison that folds just A
    // to Z would fail here on Windows.
    EXPECT_EQ(platform::sameVariableName("путь", "ПУТЬ"), kWindows);
}

}  // namespace
}  // namespace zundel
