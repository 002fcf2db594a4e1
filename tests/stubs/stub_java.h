// A stand-in for the Java program: it writes down how it was started (its
// arguments, environment and working directory) and exits with status 0.
//
// The record goes to the file named by ZUNDEL_STUB_JAVA_RECORD or, when that
// is not set, to the program's own path followed by ".record". It is written
// to a temporary file first and renamed into place, so a reader never sees a
// half-written record. Each item is a line "<tag> <byte count>", then the
// UTF-8 bytes and a line feed; tags: "program" (argv[0]), "arg" (each further
// argument as the C runtime parsed it), "commandline" (Windows: the raw
// command line), "cwd", "env" ("name=value"), "ppid" (Linux: the parent's id),
// and last "end" with no text.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zundel::stub {

struct Observation {
    std::filesystem::path self;
    std::vector<std::pair<std::string, std::string>> items;  // tag, text
};

// Writes the record; returns the process exit status.
int writeRecord(const Observation& observation);

}  // namespace zundel::stub
