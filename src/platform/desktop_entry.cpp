/*
 * Builds the text of a Linux desktop entry. Values are escaped as they are joined, so a line feed
 * inside one cannot start a new key.
 */
#include "platform/desktop_entry.h"

namespace zundel::platform {

// Quotes one argument for the Exec key; the surrounding quotes also keep blanks inside it.
std::string desktopExecArgument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';  // "%%" is a literal percent sign, never a field code
        out += c;
    }
    out += '"';
    return out;
}

std::string desktopStringValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

std::string desktopEntryText(std::string_view name, std::string_view target, std::string_view workingDirectory,
                             std::string_view windowClass) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + desktopStringValue(name) + "\n";
    // Two layers of escaping, quoting first because readers undo the string layer first: /opt/a$b
    // becomes "/opt/a\$b", then "/opt/a\\$b".
    text += "Exec=" + desktopStringValue(desktopExecArgument(target)) + "\n";
    text += "Path=" + desktopStringValue(workingDirectory) + "\n";
    text += "Terminal=false\n";
    // An empty window class leaves the key out altogether.
    if (!windowClass.empty()) text += "StartupWMClass=" + desktopStringValue(windowClass) + "\n";
    return text;
}

}  // namespace zundel::platform
