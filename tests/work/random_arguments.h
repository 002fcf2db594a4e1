// Random argument vectors made of the characters that command-line parsing
// treats specially, mixed with ordinary and non-ASCII ones.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace zundel::test {

inline std::vector<std::string> randomArguments(std::mt19937& random) {
    static const char* const kPieces[] = {
        " ", "\t", "\"", "\\", "\\\\", "\\\"", "\"\"", "a", "b", "Z", "0", "-", "=", "*", "?", "%PATH%", "^",
        "&", "|", "<", ">", "'", "ж", "€", "\xF0\x9F\x98\x80" /* U+1F600, a surrogate pair in UTF-16 */,
        "\n", "\v", "/", ";", "$", "{", "}"};
    constexpr std::size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];
    std::uniform_int_distribution<std::size_t> argumentCount(0, 6);
    std::uniform_int_distribution<std::size_t> pieceCount(0, 12);
    std::uniform_int_distribution<std::size_t> piece(0, kPieceCount - 1);
    std::vector<std::string> arguments(argumentCount(random));
    for (auto& argument : arguments) {
        std::size_t pieces = pieceCount(random);
        for (std::size_t i = 0; i < pieces; ++i) argument += kPieces[piece(random)];
    }
    return arguments;
}

}  // namespace zundel::test
