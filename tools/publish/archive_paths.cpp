/*
 * Checks an archive's entry names and link targets as text alone, without touching the disk. A
 * name is cut into components, and checkArchiveLink expects a link's own name in that form, top
 * directory first. Failures come back as messages that name the entry.
 */
#include "publish/archive_paths.h"

#include "publish/input_tree.h"

namespace zundel::publish {

std::string archivePathText(const std::vector<std::string>& components) {
    std::string path;
    for (const std::string& component : components) path += (path.empty() ? "" : "/") + component;
    return path;
}

Result<std::vector<std::string>> archiveEntryComponents(std::string_view name) {
    const std::string shown(name);
    if (name.empty()) return fail("the archive holds an entry without a name");
    if (name.front() == '/') return fail(shown + " is an absolute path");
    if (name.find('\0') != std::string_view::npos) return fail(shown + " holds a NUL character");
    std::vector<std::string_view> parts = pathComponents(name);
    // Stops before the last part, so "." or "./" is still refused below instead of giving an empty
    // list.
    std::size_t first = 0;
    while (first < parts.size() && parts[first] == "." && first + 1 < parts.size()) ++first;
    // "./jdk/" arrives here as ".", "jdk", "" with first at 1, and leaves just "jdk".
    if (parts.size() > first + 1 && parts.back().empty()) parts.pop_back();
    std::vector<std::string> components;
    for (std::size_t i = first; i < parts.size(); ++i) {
        if (parts[i] == "..") return fail(shown + " climbs out with ..");
        if (parts[i].empty() || parts[i] == ".") return fail(shown + " is not a plain relative path");
        components.emplace_back(parts[i]);
    }
    return components;
}

Status checkArchiveLink(const std::vector<std::string>& entry, std::string_view target) {
    const std::string shown = archivePathText(entry) + " is a link to " + std::string(target);
    if (target.empty()) return fail(shown + "nothing");
    if (target.front() == '/') return fail(shown + ", an absolute path");
    // The depth below the top directory of the directory the link is in.
    std::size_t depth = entry.size() >= 2 ? entry.size() - 2 : 0;
    // A link with a single component would itself be the top.
    if (entry.size() < 2) return fail(shown + ", but the archive's top must be a directory");
    for (const std::string_view part : pathComponents(target)) {
        if (part == "..") {
            // For jdk/lib/security/x depth starts at 2: "../../bin" passes, a third ".." is
            // refused.
            if (depth == 0) return fail(shown + ", which leads out of " + entry.front());
            --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
    }
    return {};
}

}  // namespace zundel::publish
