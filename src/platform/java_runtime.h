// How a Java runtime is laid out and fed on this system.
#pragma once

#include <string_view>

namespace zundel::platform {

// File name of the runtime's program that runs without a console, found in
// the "bin" directory of the Java home: "javaw.exe" on Windows, "java" on Linux.
std::string_view javaProgramName();

// The separator between the entries of a Java class path: ";" on Windows,
// ":" on Linux.
std::string_view pathListSeparator();

}  // namespace zundel::platform
