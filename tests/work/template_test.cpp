/*
 * Tests the expansion of "${name}" templates and the scan that lists their markers. A table pairs
 * each template with its expanded text or its exact failure message, and further tests cover empty
 * values, values that look like markers, and the fixed names and order of the variables. The
 * marker tests first check names and closing on chosen texts, then use random templates to hold
 * the scan and the expansion to the same verdict.
 */
#include "work/template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace zundel {
namespace {

// The arguments go by position: sep, launcherFiles, commonDir, javaHome, javaExecutable. All five
// values differ, so a swapped pair shows up in the "allFiveInOrder" case.
TemplateVariables sampleVariables() {
    return TemplateVariables(";", "/data/files", "/data", "/data/jvm/jdk-21", "/data/jvm/jdk-21/bin/java");
}

// One of `expanded` and `message` is set in each case, the other is nullptr. The name becomes part
// of the test's name, so it must be unique and hold only letters, digits or underscores.
struct ExpansionCase {
    const char* name;
    const char* text;
    const char* expanded;  // nullptr when the expansion fails
    const char* message;   // the failure's whole message
};

// A marker's name runs from "${" to the first "}" after it, so "${a${sep}}" asks for a variable
// called "a${sep". The leftmost failure is the one reported: "${nope}${" complains of the unknown
// name, not of the unclosed opener behind it. Each message begins with the whole template.
const ExpansionCase kCases[] = {
    {"plainText", "-Xmx512m", "-Xmx512m", nullptr},
    {"emptyTemplate", "", "", nullptr},
    {"loneDollarAndBraces", "a$b}c{d$", "a$b}c{d$", nullptr},
    {"dollarBeforeBrace", "x$ {sep}", "x$ {sep}", nullptr},
    {"separatorAlone", "${sep}", ";", nullptr},
    {"separatorsBetween", "a${sep}b${sep}c", "a;b;c", nullptr},
    {"doubledDollar", "$${sep}", "$;", nullptr},
    {"allFiveInOrder", "${sep}|${launcherFiles}|${commonDir}|${javaHome}|${javaExecutable}",
     ";|/data/files|/data|/data/jvm/jdk-21|/data/jvm/jdk-21/bin/java", nullptr},
    {"runTogether", "${javaHome}${javaExecutable}", "/data/jvm/jdk-21/data/jvm/jdk-21/bin/java", nullptr},
    {"textAroundMarkers", "-cp=${launcherFiles}/a.jar${sep}${launcherFiles}/b.jar}",
     "-cp=/data/files/a.jar;/data/files/b.jar}", nullptr},
    {"endsInOpener", "abc${", nullptr, "abc${ leaves a ${ unclosed"},
    {"openerAlone", "${", nullptr, "${ leaves a ${ unclosed"},
    {"unclosedName", "x${sep", nullptr, "x${sep leaves a ${ unclosed"},
    {"unclosedAfterGoodMarker", "${sep}${commonDir", nullptr, "${sep}${commonDir leaves a ${ unclosed"},
    {"emptyName", "${}", nullptr, "${} names ${}, which is nothing here"},
    {"upperCaseName", "${SEP}", nullptr, "${SEP} names ${SEP}, which is nothing here"},
    {"spacedName", "${ sep }", nullptr, "${ sep } names ${ sep }, which is nothing here"},
    {"nestedOpener", "${a${sep}}", nullptr, "${a${sep}} names ${a${sep}, which is nothing here"},
    {"unknownAfterKnown", "-Dhome=${commonDir}/x/${missing}", nullptr,
     "-Dhome=${commonDir}/x/${missing} names ${missing}, which is nothing here"},
    {"firstFailureDecides", "${nope}${", nullptr, "${nope}${ names ${nope}, which is nothing here"},
    {"unclosedBeforeUnknownText", "${sep}x${missing", nullptr, "${sep}x${missing leaves a ${ unclosed"},
};

class ExpandTemplate : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(ExpandTemplate, GivesTextOrExactMessage) {
    const ExpansionCase& c = GetParam();
    auto result = expandTemplate(c.text, sampleVariables());
    // The pointer decides, not the text: "emptyTemplate" expects "", which is not nullptr, so it
    // must succeed with an empty result.
    if (c.expanded != nullptr) {
        ASSERT_TRUE(result.has_value()) << result.error().logText();
        EXPECT_EQ(*result, c.expanded);
    } else {
        ASSERT_FALSE(result.has_value()) << *result;
        // Comparing the whole list also fails the test when the error carries an extra message.
        EXPECT_EQ(result.error().messages(), std::vector<std::string>{c.message});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpandTemplate, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExpandTemplateValues, EmptyValueFailsWithItsOwnMessage) {
    // Only launcherFiles is empty. The "${sep}" before it in the template is fine, so the failure
    // must come from the empty value, and its message differs from the one for an unknown name.
    TemplateVariables variables(";", "", "/data", "/j", "/j/bin/java");
    auto result = expandTemplate("-cp ${sep}${launcherFiles}/x", variables);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().messages(),
              std::vector<std::string>{
                  "-cp ${sep}${launcherFiles}/x names ${launcherFiles}, and there is nothing to put there"});
    // Other variables still expand.
    EXPECT_EQ(expandTemplate("${commonDir}", variables).value(), "/data");
}

TEST(ExpandTemplateValues, ValuesAreInsertedAsTheyAreAndNeverRescanned) {
    // Each value but the separator holds a piece of marker syntax: a whole marker, a lone opener
    // or a closing brace.
    TemplateVariables variables(":", "/odd/${sep}/dir", "/c/${", "/h}", "/h/${javaHome}");
    EXPECT_EQ(expandTemplate("${launcherFiles}", variables).value(), "/odd/${sep}/dir");
    // The inserted "/c/${" and the template's own "x}" together read "/c/${x}". A second pass over
    // the result would take that for a marker with an unknown name and fail.
    EXPECT_EQ(expandTemplate("${commonDir}x}", variables).value(), "/c/${x}");
    EXPECT_EQ(expandTemplate("${javaExecutable}${sep}${javaHome}", variables).value(), "/h/${javaHome}:/h}");
}

TEST(ExpandTemplateValues, VariablesKeepTheirFixedNamesAndOrder) {
    // Distinct digits show which constructor argument ends up under which name.
    TemplateVariables variables("1", "2", "3", "4", "5");
    std::vector<std::string> names, values;
    for (const auto& v : variables.variables()) {
        names.push_back(v.name);
        values.push_back(v.value);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"sep", "launcherFiles", "commonDir", "javaHome", "javaExecutable"}));
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST(TemplateMarkers, EachMarkerIsFoundWithItsNameAndWhetherItCloses) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, bool>> markers;  // name, closed
    };
    // An unclosed marker is still listed, with the rest of the text as its name: "${sep}${open"
    // ends in "open", and "abc${" in an empty name. In "$${x}" the first dollar is plain text, and
    // so is the second brace of "${x}}${y".
    const Case cases[] = {
        {"plain $ text } {", {}},
        {"${sep}", {{"sep", true}}},
        {"a${sep}b${launcherFiles}c", {{"sep", true}, {"launcherFiles", true}}},
        {"$${x}", {{"x", true}}},
        {"${}", {{"", true}}},
        {"${a${sep}}", {{"a${sep", true}}},
        {"${sep}${open", {{"sep", true}, {"open", false}}},
        {"abc${", {{"", false}}},
        {"${x}}${y", {{"x", true}, {"y", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::pair<std::string, bool>> found;
        for (const TemplateMarker& marker : templateMarkers(c.text)) {
            found.emplace_back(std::string(marker.name), marker.closed);
        }
        EXPECT_EQ(found, c.markers);
    }
}

// What the markers say of a template agrees with what its expansion does:
// it expands exactly when every marker is closed and names a variable.
TEST(TemplateMarkers, AgreeWithTheExpansion) {
    // The fixed seed gives the same templates on every run, so a failure can be repeated.
    std::mt19937 random(5252);
    // Halves of markers are among the pieces so that joins can form new ones: "$" and "{" make an
    // opener, and "${", "sep", "}" make a good marker.
    const char* pieces[] = {"$", "{", "}", "${", "sep", "javaHome", "SEP", "x", "/", "${sep}", "${nope}"};
    // None of these values may be empty: an empty one makes the expansion fail, which the markers
    // cannot show, and the comparison below would break.
    const TemplateVariables variables = sampleVariables();
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        // Zero to six pieces, so the empty template comes up too.
        const int count = static_cast<int>(random() % 7);
        for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
        SCOPED_TRACE(text);
        const auto markers = templateMarkers(text);
        // With no markers all_of gives true, which matches plain text expanding to itself.
        const bool sound = std::all_of(markers.begin(), markers.end(), [](const TemplateMarker& marker) {
            return marker.closed && std::find(kTemplateVariableNames.begin(), kTemplateVariableNames.end(),
                                              marker.name) != kTemplateVariableNames.end();
        });
        EXPECT_EQ(expandTemplate(text, variables).has_value(), sound);
        // Markers lie in order, each starting at a "${".
        std::size_t after = 0;
        for (const TemplateMarker& marker : markers) {
            // Starting no earlier than the previous marker's end means that markers do not
            // overlap.
            EXPECT_GE(marker.open, after);
            EXPECT_EQ(text.compare(marker.open, 2, "${"), 0);
            after = marker.end;
        }
    }
}

TEST(TemplateMarkers, TheKnownNamesAreTheVariablesNames) {
    const TemplateVariables variables("1", "2", "3", "4", "5");
    // Compared index by index, so the order must agree as well as the names.
    for (std::size_t i = 0; i < kTemplateVariableNames.size(); ++i) {
        EXPECT_EQ(variables.variables()[i].name, kTemplateVariableNames[i]);
    }
}

}  // namespace
}  // namespace zundel
