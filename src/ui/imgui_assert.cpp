/*
 * Joins the place and text of a failed toolkit assertion into one message and ends the program
 * through fatal.
 */
#include <string>

#include "base/fatal.h"
#include "ui/imgui_config.h"

namespace zundel::ui {

void imguiAssertionFailed(const char* expression, const char* file, int line) {
    std::string message = "Dear ImGui assertion failed at ";
    message += file;
    message += ':';
    message += std::to_string(line);
    message += ": ";
    message += expression;
    fatal(message);
}

}  // namespace zundel::ui
