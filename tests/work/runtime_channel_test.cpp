/*
 * Checks the addresses built for one Java runtime and the reading of the number in version.txt.
 * Both tests run tables of strings through the code and need no server. A channel is made from a
 * base address, a runtime identifier and a platform word, and its file addresses are its folder
 * plus a fixed name. Version texts either give a 64-bit number or fail with one exact message.
 */
#include "work/runtime_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zundel {
namespace {

using ::testing::ElementsAre;

TEST(RuntimeChannel, NamesTheRuntimesFolderAndItsFiles) {
    struct Case {
        std::string jvm;
        std::string platform;
        std::string folder;
    };
    // Identifiers are taken as they are: braces in one are not markers.
    const Case cases[] = {
        {"java-runtime-alpha", "linux", "https://h.example/d/jvm.v1/java-runtime-alpha/linux/"},
        {"vendor/jre-17", "windows", "https://h.example/d/jvm.v1/vendor/jre-17/windows/"},
        {"jre-{platform}", "linux", "https://h.example/d/jvm.v1/jre-{platform}/linux/"},
        {"{jvm}", "windows", "https://h.example/d/jvm.v1/{jvm}/windows/"},
    };
    for (const Case& c : cases) {
        // The base already ends in a slash. The folder is the base, "jvm.v1", the identifier and
        // the platform word, and it ends in a slash too, so file names can be appended directly.
        const RuntimeChannel channel("https://h.example/d/", c.jvm, c.platform);
        // An identifier such as "jre-{platform}" has to survive as it is, so inserted text must
        // not be searched for markers again. A slash inside an identifier is kept as well.
        EXPECT_EQ(channel.url(), c.folder);
        EXPECT_EQ(channel.fileUrl(runtimeFile::kManifest), c.folder + "manifest.json.gz");
        EXPECT_EQ(channel.fileUrl(runtimeFile::kSignatures), c.folder + "manifest.sig.json");
        EXPECT_EQ(channel.fileUrl(runtimeFile::kExtraSignature), c.folder + "manifest.json.sig");
        EXPECT_EQ(channel.fileUrl(runtimeFile::kVersion), c.folder + "version.txt");
        EXPECT_EQ(channel.objectsUrl(), c.folder + "files/");
    }
}

TEST(RuntimeVersion, ParsesSignedDecimalsOnly) {
    struct Case {
        std::string body;
        // Empty when the text has to be refused.
        std::optional<std::int64_t> value;
    };
    // White space around the number is dropped, so "\t+7\r\n" gives 7, but "4 2" is refused. One
    // sign is allowed and needs digits after it. 9223372036854775807 is the largest value; one
    // more is refused and does not wrap round to a negative number.
    const Case cases[] = {
        {"42", 42},
        {" 42\n", 42},
        {"\t+7\r\n", 7},
        {"-3", -3},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"4 2", std::nullopt},
        {"42a", std::nullopt},
        {"+-4", std::nullopt},
        {"--4", std::nullopt},
        {"0x10", std::nullopt},
        {"1.0", std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = parseRuntimeVersion(c.body);
        if (c.value) {
            // The text after << is evaluated only when the assertion fails, so error() is not
            // called on a result that holds a value.
            ASSERT_TRUE(parsed) << "'" << c.body << "': " << parsed.error().logText();
            EXPECT_EQ(*parsed, *c.value) << c.body;
        } else {
            ASSERT_FALSE(parsed) << "'" << c.body << "' gave " << *parsed;
            EXPECT_THAT(parsed.error().messages(), ElementsAre("version.txt is not a number")) << c.body;
        }
    }
    // The byte 0xFF cannot occur in UTF-8, so this is reported as not being text, with a message
    // of its own, although it starts with a digit.
    auto binary = parseRuntimeVersion(std::string("4\xff", 2));
    ASSERT_FALSE(binary);
    EXPECT_THAT(binary.error().messages(), ElementsAre("version.txt is not text"));
}

}  // namespace
}  // namespace zundel
