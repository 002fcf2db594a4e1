/*
 * Puts the stub program into a home directory, waits for the record it leaves and looks up texts
 * in it. A record is a run of items, each a tag, a space, a length, a newline, that many bytes and
 * a closing newline; the item tagged "end" finishes it. awaitStubRecord reads the whole file
 * afresh on each pass and returns it only once parse finds it complete.
 */
#include "work/stub_record.h"

#include <thread>

#include "platform/java_runtime.h"
#include "platform/self.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace zundel::test {

namespace fs = std::filesystem;

std::vector<std::string> StubRecord::all(const std::string& tag) const {
    std::vector<std::string> texts;
    for (const auto& [itemTag, text] : items)
        if (itemTag == tag) texts.push_back(text);
    return texts;
}

std::optional<std::string> StubRecord::first(const std::string& tag) const {
    for (const auto& [itemTag, text] : items)
        if (itemTag == tag) return text;
    return std::nullopt;
}

std::optional<std::string> StubRecord::variable(const std::string& name) const {
    for (const auto& text : all("env"))
        if (text.size() > name.size() && text.compare(0, name.size(), name) == 0 && text[name.size()] == '=')
            return text.substr(name.size() + 1);
    return std::nullopt;
}

fs::path installStubJava(const fs::path& home) {
    fs::path program = platform::pathFromUtf8(platform::javaProgramName());
    // The test build puts the stub into tests/stubs beside this test's directory.
    fs::path built = platform::executablePath().value().parent_path().parent_path() / "stubs" / program;
    // copy_file does not create missing directories, so bin has to exist first.
    fs::create_directories(home / "bin");
    fs::path copy = home / "bin" / program;
    fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
    return copy;
}

// Joins the native strings, since the / operator would make ".record" a child of the program:
// bin/java gives bin/java.record.
fs::path stubRecordPath(const fs::path& program) { return program.native() + fs::path(".record").native(); }

namespace {

std::optional<StubRecord> parse(const std::string& bytes) {
    StubRecord record;
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::size_t space = bytes.find(' ', position);
        std::size_t newline = bytes.find('\n', position);
        if (space == std::string::npos || newline == std::string::npos || space > newline) return std::nullopt;
        std::string tag = bytes.substr(position, space - position);
        std::size_t length = std::stoul(bytes.substr(space + 1, newline - space - 1));
        std::size_t start = newline + 1;
        // The text is taken by its length, so it may hold newlines itself. For "env 3\nA=1\n" the
        // text starts at 6, the byte at 9 must be a newline, and the next item starts at 10.
        if (start + length + 1 > bytes.size() || bytes[start + length] != '\n') return std::nullopt;
        position = start + length + 1;
        // The "end" item is not stored, and bytes after it make the record invalid.
        if (tag == "end") return position == bytes.size() ? std::optional(record) : std::nullopt;
        record.items.emplace_back(std::move(tag), bytes.substr(start, length));
    }
    return std::nullopt;  // not written to the end
}

}  // namespace

std::optional<StubRecord> awaitStubRecord(const fs::path& recordPath, std::chrono::seconds patience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        std::error_code error;
        // A record that cannot be read yet, or not whole, is waited for as well.
        if (fs::exists(recordPath, error))
            if (auto record = parse(readFile(recordPath))) return record;
        // Checked after the attempt, so even a patience of zero reads once.
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace zundel::test
