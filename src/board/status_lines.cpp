/*
 * Builds the status texts that carry a name or path, all through one helper, and turns two byte
 * counts into a fraction. No state is kept.
 */
#include "board/status_lines.h"

namespace zundel::statusLine {

namespace {

// The placeholder goes in unchanged after the single space that ends the
// fixed words.
std::string withPlaceholder(std::string_view words, std::string_view placeholder) {
    std::string line;
    line.reserve(words.size() + 1 + placeholder.size());
    line.append(words);
    line.push_back(' ');
    line.append(placeholder);
    return line;
}

}  // namespace

std::string checking(std::string_view path) { return withPlaceholder("Проверяем", path); }

std::string removing(std::string_view name) { return withPlaceholder("Удаляется", name); }

std::string downloading(std::string_view label) { return withPlaceholder("Загружается", label); }

std::optional<float> downloadFraction(std::uint64_t done, std::uint64_t total) {
    // Dividing 0 by 0 would give NaN, so an empty total yields no fraction; 3 of 4 bytes gives
    // 0.75.
    if (total == 0) return std::nullopt;
    return static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

}  // namespace zundel::statusLine
