/*
 * Runs templateProblems over small lists of command lines and compares the messages it returns,
 * both wording and order, with the expected ones. An empty expected list means the templates are
 * accepted; otherwise a message gives the command line and the argument, both counted from zero,
 * or the name of the environment value.
 */
#include "publish/template_check.h"

#include <gtest/gtest.h>

namespace zundel::publish {
namespace {

// Ends every expected message, so the order of these names is part of what is compared.
const std::string kKnown = " (known: sep, launcherFiles, commonDir, javaHome, javaExecutable)";

TEST(publishTemplates, EachFaultyMarkerIsNamedWithItsPlace) {
    struct Case {
        const char* what;
        // The first braces of a command line hold its arguments and the fourth its environment.
        std::vector<CommandLine> commandLines;
        std::vector<std::string> problems;
    };
    // A name runs to the first closing brace: in ${a${sep}} the marker is ${a${sep} and the last
    // brace is plain text.
    const Case cases[] = {
        {"all five variables, lone $ and }",
         {{{"-cp", "${launcherFiles}/a.jar${sep}${commonDir}/b", "$}{", "${javaHome}${javaExecutable}"}, {}, {}, {}}},
         {}},
        {"letter case matters",
         {{{"-cp", "${launcherfiles}/a.jar"}, {}, {}, {}}},
         {"command line 0, argument 1: ${launcherfiles} is not a variable" + kKnown}},
        {"an empty name", {{{"${}"}, {}, {}, {}}}, {"command line 0, argument 0: ${} is not a variable" + kKnown}},
        {"an unclosed marker after a sound one",
         {{{"${sep}${javaHome/bin"}, {}, {}, {}}},
         {"command line 0, argument 0: ${javaHome/bin leaves a ${ unclosed" + kKnown}},
        {"a nested opener ends at the first }",
         {{{"${a${sep}}"}, {}, {}, {}}},
         {"command line 0, argument 0: ${a${sep} is not a variable" + kKnown}},
        {"environment values, in name order, and later command lines",
         {{{"Main"}, {}, {}, {}},
          {{"Main", "${home}"}, {}, {}, {{"A", "${sep}"}, {"B", "x${user}y${javaHome}"}, {"C", "${"}}}},
         {"command line 1, argument 1: ${home} is not a variable" + kKnown,
          "command line 1, the value of B: ${user} is not a variable" + kKnown,
          "command line 1, the value of C: ${ leaves a ${ unclosed" + kKnown}},
        {"every marker of one template", {{{"${a}${b}"}, {}, {}, {}}},
         {"command line 0, argument 0: ${a} is not a variable" + kKnown,
          "command line 0, argument 0: ${b} is not a variable" + kKnown}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A mismatch does not stop the loop, so the remaining rows still run.
        EXPECT_EQ(templateProblems(c.commandLines), c.problems);
    }
}

}  // namespace
}  // namespace zundel::publish
