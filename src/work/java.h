// Finding the Java program inside an installed Java runtime.
#pragma once

#include <filesystem>
#include <optional>

namespace zundel {

// The runtime directory is a Java home itself (it has a "bin" directory) or
// holds one among its immediate subdirectories: the first, in the order the
// file system lists them, that has a "bin" directory (later ones are never
// tried). Gives that home's "bin" joined with the Java program's name when
// that is a regular file, otherwise nothing.
std::optional<std::filesystem::path> findJava(const std::filesystem::path& runtimeDirectory);

// The Java home of a Java program: the directory two levels above it, or the
// program's own path when it has no such ancestor.
std::filesystem::path javaHomeOf(const std::filesystem::path& javaProgram);

}  // namespace zundel
