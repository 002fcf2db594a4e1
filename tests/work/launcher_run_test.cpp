// Starting the stand-in Java program for real and reading what it saw.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/build_settings.h"
#include "platform/env.h"
#include "platform/java_runtime.h"
#include "platform/process.h"
#include "platform/self.h"
#include "platform/text.h"
#include "support/test_support.h"
#include "work/java.h"
#include "work/launcher_start.h"
#include "work/stub_record.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Removes the empty directory `path`, trying again while another process
// still holds it; false when it is still there after a minute.
bool removeOnceReleased(const fs::path& path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        std::error_code error;
        // Removes a directory only when it is empty. The error is not looked at, because the
        // existence check that follows decides whether to try again, and a path that is already
        // gone succeeds in the first round.
        fs::remove(path, error);
        if (!fs::exists(path, error)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(StartLauncher, StartsTheJavaProgramWithArgumentsEnvironmentInTheInstallDirectory) {
    TempDir dir;
    // The space carries into the install directory, the program's path and the expanded arguments,
    // so the start has to cope with it in each of them.
    fs::path common = dir.path() / "common dir";
    fs::path install = common / "zundel";
    // Created before the start because an existing install directory is the one expected as the
    // working directory; the second half of the test covers its absence.
    fs::create_directories(install);
    fs::path runtime = common / "jvm" / "rt";
    test::installStubJava(runtime / "jdk-21");
    auto java = findJava(runtime);
    ASSERT_TRUE(java.has_value());
    // Set in this process for the length of the test. The non-ASCII letter shows that inherited
    // values reach the program without being damaged.
    ScopedEnv own("ZUNDEL_TEST_OWN", "own value ж");
    ScopedEnv overridden("ZUNDEL_TEST_REPLACED", "old");

    // The first entry names a system this is not, so its argument must not turn up in the record.
    // The second fits by platform word and architecture. Its arguments include quotes, a trailing
    // backslash and an empty string, which are easily lost where arguments have to be joined into
    // one command line, as on Windows.
    std::vector<CommandLine> commands{
        CommandLine{.arguments = {"nothing"}, .os = std::vector<std::string>{"plan9"}, .arch = {}, .environment = {}},
        CommandLine{.arguments = {"-cp", "${launcherFiles}/a b.jar${sep}x", "-Dhome=${javaHome}", "say \"hi\"\\",
                                    ""},
                      .os = std::vector<std::string>{std::string(settings::kPlatformWord)},
                      .arch = std::vector<std::string>{"x64"},
                      .environment = {{"ZUNDEL_TEST_REPLACED", "${commonDir}"}, {"ZUNDEL_TEST_NEW", "${sep}"}}}};
    // These follow the entry's arguments. The last one is two backslashes in memory, and both have
    // to arrive.
    std::vector<std::string> own_arguments{"--uninstalled?", "tab\there", "trailing\\\\"};

    auto started = startLauncher(*java, common, common / "files", commands, own_arguments);
    ASSERT_TRUE(started.has_value()) << started.error().logText();

    // The start does not wait for the program to finish, so its record has to be waited for. The
    // record's place is derived from the program's path.
    auto record = test::awaitStubRecord(test::stubRecordPath(*java));
    ASSERT_TRUE(record.has_value()) << "the stub left no record";
    std::string files = platform::pathText(common / "files");
    std::string separator(platform::pathListSeparator());
    // With ":" as separator, "${launcherFiles}/a b.jar${sep}x" becomes the files directory
    // followed by "/a b.jar:x". It stays one argument despite the space, and the empty argument
    // keeps its place.
    EXPECT_EQ(record->all("arg"),
              (std::vector<std::string>{"-cp", files + "/a b.jar" + separator + "x",
                                        "-Dhome=" + platform::pathText(runtime / "jdk-21"), "say \"hi\"\\", "",
                                        "--uninstalled?", "tab\there", "trailing\\\\"}));
    EXPECT_EQ(record->variable("ZUNDEL_TEST_OWN"), "own value ж");
    EXPECT_EQ(record->variable("ZUNDEL_TEST_REPLACED"), platform::pathText(common));
    EXPECT_EQ(record->variable("ZUNDEL_TEST_NEW"), separator);
    EXPECT_EQ(record->variable("TOLVAR_ZUNDEL_VERSION"), std::string(settings::kVersionText));
    EXPECT_EQ(record->variable("TOLVAR_ZUNDEL_PATH"), platform::pathText(platform::executablePath().value()));
    // ScopedEnv has already put ZUNDEL_TEST_OWN and ZUNDEL_TEST_REPLACED into our environment, so
    // the count includes them. With 40 variables and none of the three names set, 43 are expected;
    // a replaced variable passed on twice would make it 44.
    EXPECT_EQ(record->all("env").size(), [] {
        // Each name once: our environment plus the three new names.
        std::size_t count = platform::currentEnvironment().size();
        // A name that we inherited ourselves is replaced and not added, so it is counted only when
        // it is absent here.
        for (const char* name : {"ZUNDEL_TEST_NEW", "TOLVAR_ZUNDEL_VERSION", "TOLVAR_ZUNDEL_PATH"})
            if (!platform::getEnvPath(name)) ++count;
        return count;
    }());
    EXPECT_EQ(fs::path(platform::pathFromUtf8(record->first("cwd").value())), install)
        << "the install directory, never the directory we were started in";

    // Without an install directory the common directory stands in. The stub
    // may still be running after writing its record, and Windows keeps a
    // running program's working directory, so the removal waits for it.
    ASSERT_TRUE(removeOnceReleased(install)) << "the stub kept " << install << " for a minute";
    // The record of the first run has to go before the second start, or the wait below could be
    // satisfied by it and report the old working directory.
    fs::remove(test::stubRecordPath(*java));
    ASSERT_TRUE(startLauncher(*java, common, common / "files", commands, own_arguments).has_value());
    record = test::awaitStubRecord(test::stubRecordPath(*java));
    ASSERT_TRUE(record.has_value()) << "the stub left no record";
    EXPECT_EQ(fs::path(platform::pathFromUtf8(record->first("cwd").value())), common);
}

TEST(StartLauncher, ProgramThatCannotStartFailsNamingIt) {
    TempDir dir;
    fs::path missing = dir.path() / "jdk" / "bin" / "absent";
    std::vector<CommandLine> commands{CommandLine{.arguments = {"Main"}, .os = {}, .arch = {}, .environment = {}}};
    auto started = startLauncher(missing, dir.path(), dir.path() / "files", commands, {});
    ASSERT_FALSE(started.has_value());
    // The outer message names the program and the inner one gives the cause. The cause is only
    // checked for being present, because its wording comes from the system.
    ASSERT_EQ(started.error().messages().size(), 2u) << started.error().logText();
    EXPECT_EQ(started.error().outermost(), "не удалось запустить " + platform::pathText(missing));
    EXPECT_FALSE(started.error().messages()[1].empty());
}

TEST(StartLauncher, TemplateErrorStartsNothing) {
    TempDir dir;
    fs::path java = test::installStubJava(dir.path() / "jdk");
    // The argument is valid and only the environment value is broken, so this shows that
    // environment templates are expanded before anything is started.
    std::vector<CommandLine> commands{
        CommandLine{.arguments = {"Main"}, .os = {}, .arch = {}, .environment = {{"V", "${javaHome"}}}};
    auto started = startLauncher(java, dir.path(), dir.path() / "files", commands, {});
    ASSERT_FALSE(started.has_value());
    // The whole list is compared: a template error stands alone, without the message about a
    // failed start around it.
    EXPECT_EQ(started.error().messages(), std::vector<std::string>{"${javaHome leaves a ${ unclosed"});
    // That nothing was started can only be seen by waiting for a record that does not come; two
    // seconds bound the wait.
    EXPECT_FALSE(test::awaitStubRecord(test::stubRecordPath(java), std::chrono::seconds(2)).has_value());
}

}  // namespace
}  // namespace zundel
