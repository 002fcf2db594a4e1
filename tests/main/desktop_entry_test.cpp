// The Linux edition's desktop entries: the Exec and string escaping, checked
// against a reader that follows freedesktop.org's desktop-entry format, with
// examples and random round trips.
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <sstream>

namespace zundel {
namespace {

using platform::desktopEntryText;
using platform::desktopExecArgument;
using platform::desktopStringValue;

// A string value as a reader sees it: \s, \n, \t, \r and \\ unescaped.
std::string unescapeString(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char c = value[++i];
        switch (c) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += c;
        }
    }
    return out;
}

// The arguments of an unescaped Exec value: separated by spaces; inside
// double quotes a backslash escapes '"', '`', '$' and '\'; "%%" is '%'.
// Nothing when the value breaks the rules (an unclosed quote, a reserved
// character outside quotes, a lone field code).
std::optional<std::vector<std::string>> parseExec(std::string_view exec) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        if (exec[i] == '"') {
            ++i;
            bool closed = false;
            while (i < exec.size()) {
                char c = exec[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    if (i == exec.size()) return std::nullopt;
                    char next = exec[i++];
                    if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
                    argument += next;
                } else if (c == '%') {
                    if (i == exec.size() || exec[i] != '%') return std::nullopt;
                    ++i;
                    argument += '%';
                } else {
                    argument += c;
                }
            }
            if (!closed) return std::nullopt;
            if (i < exec.size() && exec[i] != ' ') return std::nullopt;
        } else {
            while (i < exec.size() && exec[i] != ' ') {
                char c = exec[i++];
                if (std::string_view("\t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos)
                    return std::nullopt;
                argument += c;
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// The keys of the [Desktop Entry] group; every line must be "key=value".
std::map<std::string, std::string> readEntry(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "[Desktop Entry]");
    while (std::getline(in, line)) {
        auto equals = line.find('=');
        EXPECT_NE(equals, std::string::npos) << line;
        if (equals == std::string::npos) continue;
        EXPECT_FALSE(keys.count(line.substr(0, equals))) << "twice: " << line;
        keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

TEST(DesktopEntry, Examples) {
    EXPECT_EQ(desktopExecArgument("/home/a/.tolvar/common/zundel/Quorvane"),
              "\"/home/a/.tolvar/common/zundel/Quorvane\"");
    EXPECT_EQ(desktopExecArgument(R"(/h/a b/$x`y"z\w%f)"), R"("/h/a b/\$x\`y\"z\\w%%f")");
    EXPECT_EQ(desktopStringValue("a\\b\nc\td\re"), "a\\\\b\\nc\\td\\re");
    EXPECT_EQ(desktopEntryText("Quorvane", "/h/a b/Quorvane", "/h/a b", "quorvane"),
              "[Desktop Entry]\nType=Application\nName=Quorvane\nExec=\"/h/a b/Quorvane\"\n"
              "Path=/h/a b\nTerminal=false\nStartupWMClass=quorvane\n");
    // A backslash in the path is escaped twice: once for Exec, once as a string.
    EXPECT_EQ(readEntry(desktopEntryText("Q", "/a\\b", "/a", "q"))["Exec"], "\"/a\\\\\\\\b\"");
}

TEST(DesktopEntry, RandomPathsRoundTripThroughAReader) {
    static const char* const kPieces[] = {"/",  " ",  "a",  "Z",  "\"", "`", "$",  "\\", "%", "%f", "\n",
                                          "\t", "\r", "'",  "#",  ";",  "&", "|",  "*",  "?", "(",  ")",
                                          "~",  "=",  "[",  "]",  "ж",  "€", "\\s", "\\n", "\xF0\x9F\x98\x80"};
    constexpr std::size_t kCount = sizeof kPieces / sizeof kPieces[0];
    std::mt19937 random(5113);
    std::uniform_int_distribution<std::size_t> pieces(0, 14);
    std::uniform_int_distribution<std::size_t> piece(0, kCount - 1);
    auto randomText = [&] {
        std::string text = "/";
        for (std::size_t n = pieces(random); n > 0; --n) text += kPieces[piece(random)];
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string target = randomText();
        std::string directory = randomText();
        std::string name = randomText();
        std::string text = desktopEntryText(name, target, directory, "quorvane");
        auto keys = readEntry(text);
        auto arguments = parseExec(unescapeString(keys["Exec"]));
        ASSERT_TRUE(arguments) << "round " << round << ": " << keys["Exec"];
        ASSERT_EQ(*arguments, std::vector<std::string>{target}) << "round " << round << ": " << keys["Exec"];
        ASSERT_EQ(unescapeString(keys["Path"]), directory) << "round " << round;
        ASSERT_EQ(unescapeString(keys["Name"]), name) << "round " << round;
        ASSERT_EQ(keys["Type"], "Application");
    }
}

}  // namespace
}  // namespace zundel
