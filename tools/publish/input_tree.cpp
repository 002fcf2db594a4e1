/*
 * Lists the files of a directory tree for publishing and refuses names that could not be
 * published. readInputTree finds the canonical root, lets a Walker go through it depth first, asks
 * the Walker for link problems, then takes the files, sorts them and looks for clashes of letter
 * case. Inside the tree the Walker resolves links step by step in resolve; once a followed link
 * has left the tree, follow leaves this to the system. Links that lead out unfollowed or lead
 * nowhere are gathered in the Walker's lists, whereas other errors end the walk at once.
 */
#include "publish/input_tree.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "base/try.h"
#include "channel/channel_manifest.h"
#include "formats/utf8.h"
#include "platform/error_text.h"
#include "platform/text.h"

namespace zundel::publish {

namespace fs = std::filesystem;

namespace {

// More links than this in one resolution is taken for a loop (as the kernel does).
constexpr int kLinkLimit = 40;

// Changes only A to Z, whatever the locale, so the bytes of a longer UTF-8 character pass through
// unaltered.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return asciiLower(c); });
    return lower;
}

// Characters that would not show in a message are given in hex, the space among them: a space
// becomes 0x20 and a tab 0x09.
std::string describe(char c) {
    // Where char is signed, a byte from 0x80 up would be negative, and the shift below would index
    // kHex before its start.
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) return std::string("the character ") + c;
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string("the character 0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

// Endings do not help a name: NUL.tar.gz has the base nul and is refused, while console.txt has
// the base console and passes.
bool isWindowsDeviceName(std::string_view component) {
    // The part before the first dot, trailing spaces ignored, in any letter case.
    std::string base = asciiLower(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
    if (std::find(kPlain.begin(), kPlain.end(), base) != kPlain.end()) return true;
    // The size of 4 keeps com10 and a plain com out of this, and the digit range leaves com0 free.
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' &&
           base[3] <= '9';
}

// `path` is there for the messages; the tests look at `component` alone. It must not be empty when
// rules.windows is set, as back() reads its last character.
[[nodiscard]] Status checkComponent(std::string_view path, std::string_view component, const NameRules& rules) {
    const std::string shown(path);
    // Holds under any rules, in any letter case and for directories too, so a.PART/b fails. A
    // component that is just .part fails as well, being exactly five characters long.
    if (component.size() >= 5 && asciiLower(component.substr(component.size() - 5)) == ".part") {
        return fail(shown + " ends in .part, the name the program gives to downloads in progress");
    }
    for (const char c : component) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return fail(shown + " holds a control character (" + describe(c) + ")");
        if (rules.windows && std::string_view("<>\"|?*").find(c) != std::string_view::npos) {
            return fail(shown + " holds " + describe(c) + ", which Windows does not allow in names");
        }
        // With both rules on, a character in both sets, such as ?, has already been reported as a
        // Windows matter. In a URL a % would start an escape, and a # or ? would end the path.
        if (rules.url && std::string_view(" \"#%<>?[]^`{|}").find(c) != std::string_view::npos) {
            return fail(shown + " holds " + describe(c) + ", which cannot stand unescaped in a URL");
        }
    }
    if (rules.windows) {
        if (component.back() == '.' || component.back() == ' ') {
            return fail(shown + " has a name ending in a dot or a space, which Windows cannot hold");
        }
        if (isWindowsDeviceName(component)) {
            return fail(shown + " has the name " + std::string(component) + ", which Windows keeps for a device");
        }
    }
    return {};
}

// "1 link in {root} points" or "3 links in {root} point".
std::string linksIn(std::size_t count, const std::string& root) {
    return std::to_string(count) + (count == 1 ? " link in " + root + " points" : " links in " + root + " point");
}

// `inner` lies in `outer` or is `outer` (both canonical).
bool within(const fs::path& inner, const fs::path& outer) {
    // Compares whole components, not text, so /a/bc does not count as lying in /a/b. Reaching the
    // end of `outer` means that all of it is a prefix of `inner`.
    auto [stop, ignored] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return stop == outer.end();
}

// Walks an input tree, resolving links inside it itself so that nothing
// outside the tree is looked at unless links out of it are to be followed.
// Links that lead out (when they are not followed) and links that lead nowhere
// are collected, so that one refusal names them all.
class Walker {
public:
    // `realRoot` has to be canonical, because absolute link targets are compared with it component
    // by component. `shownRoot` serves the messages only.
    Walker(fs::path shownRoot, fs::path realRoot, const TreeReading& reading)
        : shownRoot_(std::move(shownRoot)), realRoot_(std::move(realRoot)), rules_(reading.rules),
          followOutside_(reading.followOutsideLinks), leaveOutDangling_(reading.leaveOutDanglingLinks) {}

    // `inside`: the directory's components below the real root, none of them a
    // link; absent for a directory outside the tree, reached by a followed link.
    [[nodiscard]] Status walk(const std::string& logical, const fs::path& directory,
                              const std::optional<std::vector<std::string>>& inside) {
        // Stays on the list while this directory is walked, so that the loop test below knows the
        // way that led here. An error return leaves it there, so a Walker is not to be used again
        // after a failed walk.
        ancestors_.push_back(directory);
        std::error_code error;
        std::vector<std::string> names;
        // All names are collected before any is looked at, so the directory is closed again before
        // the walk goes deeper. A read error ends the loop and is reported after it.
        for (fs::directory_iterator entries(directory, error), end; !error && entries != end;
             entries.increment(error)) {
            names.push_back(entries->path().filename().native());
        }
        if (error) return fail(Error("reading " + shown(logical)).because(platform::errorText(error)));
        // The system lists entries in no fixed order. Sorting makes the walk, the first error it
        // meets and the order of the collected links the same each time.
        std::sort(names.begin(), names.end());

        for (const std::string& name : names) {
            const std::string path = logical.empty() ? name : logical + "/" + name;
            // Comes before the entry is resolved, so a bad name is refused even on a link that
            // would be left out. The rules apply to the path in the tree, not to the names a link
            // points to.
            ZUNDEL_TRY(checkPublishedPath(path, rules_));
            fs::path target;
            std::optional<std::vector<std::string>> targetInside;
            if (inside) {
                // Plain files and directories go through resolve too and come back as the
                // directory's components with the name added.
                auto resolved = ZUNDEL_TRY(resolve(*inside, name, path));
                if (resolved.problem) {
                    // A link to nothing is collected under any setting, one that leads out only
                    // when such links are not followed. The walk goes on with the next entry, so
                    // later problems are found as well.
                    if (!resolved.leadsOutside || !followOutside_) {
                        (resolved.leadsOutside ? outside_ : dangling_).push_back(*resolved.problem);
                        continue;
                    }
                    // `targetInside` stays unset on this way, so everything below the target goes
                    // through follow, even where a link there leads back into the tree.
                    auto followed = ZUNDEL_TRY(follow(directory / name, path));
                    if (!followed) continue;
                    target = *followed;
                } else {
                    target = realPath(resolved.components);
                    targetInside = std::move(resolved.components);
                }
            } else {
                auto followed = ZUNDEL_TRY(follow(directory / name, path));
                if (!followed) continue;
                target = *followed;
            }
            // Both ways of resolving give a path with no link left in it, so this reads the type
            // of the thing itself.
            const fs::file_status status = fs::symlink_status(target, error);
            if (error) return fail(Error("reading " + shown(path)).because(platform::errorText(error)));
            if (fs::is_regular_file(status)) {
                constexpr auto kExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
                // Listed under the path that led here, with the resolved path as its source, so a
                // file reached by two links appears twice. One execute bit of the three is enough
                // for the flag.
                files_.push_back({path, target, (status.permissions() & kExecute) != fs::perms::none});
            } else if (fs::is_directory(status)) {
                // `within` catches a link to a directory above, such as a/b/up leading to a. The
                // list of ancestors catches a way back that the paths do not show: when a/x leads
                // to b and b/y leads to a, the walk is still in a although b does not lie in it.
                if (within(directory, target) ||
                    std::find(ancestors_.begin(), ancestors_.end(), target) != ancestors_.end()) {
                    return fail(shown(path) + " is a link to a directory that contains it (a loop)");
                }
                ZUNDEL_TRY(walk(path, target, targetInside));
            } else {
                // Pipes, sockets and devices end the walk here.
                return fail(shown(path) + " is neither a file nor a directory");
            }
        }
        ancestors_.pop_back();
        return {};
    }

    // Moves the list out, so it is good for one call, after the walk has succeeded.
    std::vector<SourceFile> takeFiles() { return std::move(files_); }
    // The links to nothing, when they are left out rather than refused.
    std::vector<std::string> takeLeftOut() { return leaveOutDangling_ ? std::move(dangling_) : std::vector<std::string>(); }

    // Every link that was collected, or nothing.
    [[nodiscard]] Status linkProblems() const {
        // Builds one message of up to two blocks, links that lead out first, each block a headline
        // with one indented line per link. Call it before takeLeftOut, which may move the dangling
        // links away.
        std::string message;
        auto block = [&](const std::vector<std::string>& problems, const std::string& headline) {
            if (problems.empty()) return;
            if (!message.empty()) message += "\n";
            message += headline + ":";
            for (const std::string& problem : problems) message += "\n  " + problem;
        };
        const std::string root = platform::pathText(shownRoot_);
        const std::vector<std::string> none;
        block(outside_, linksIn(outside_.size(), root) + " outside it, not followed " +
                            "(--follow-links publishes what they point to)");
        // With leaveOutDangling_ set an empty list goes in, so these links are no error;
        // takeLeftOut hands them to the caller instead.
        block(leaveOutDangling_ ? none : dangling_,
              linksIn(dangling_.size(), root) + " to nothing (--leave-out-dangling-links publishes the rest)");
        if (message.empty()) return {};
        return fail(message);
    }

private:
    // What a name resolves to inside the tree, or why it does not.
    struct Resolution {
        // Names below the real root, in the form realPath takes; with no problem set, an empty
        // list stands for the root itself.
        std::vector<std::string> components;
        // Set when the name leads outside the tree or nowhere.
        std::optional<std::string> problem;
        // Tells the two kinds of problem apart, since walk may still follow a link that leads out
        // but not one that leads nowhere.
        bool leadsOutside = false;
    };

    fs::path realPath(const std::vector<std::string>& components) const {
        fs::path path = realRoot_;
        for (const std::string& component : components) path /= component;
        return path;
    }

    std::string shown(const std::string& logical) const {
        return platform::pathText(logical.empty() ? shownRoot_ : shownRoot_ / logical);
    }

    // Follows `link` wherever it leads, as the system does: the canonical path
    // of what it points to, or nothing when it dangles (collected).
    [[nodiscard]] Result<std::optional<fs::path>> follow(const fs::path& link, const std::string& logical) {
        std::error_code error;
        fs::path target = fs::canonical(link, error);
        if (!error) return std::optional<fs::path>(std::move(target));
        // Not an error but an empty result, so that the walk goes on. The second code arises when
        // the target passes through a plain file as if it were a directory.
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
            // The target is read for the message only. If that fails, the message shows an empty
            // path and the dangling link remains what is reported.
            std::error_code ignored;
            dangling_.push_back(shown(logical) + " is a link to something that does not exist (" +
                                platform::pathText(fs::read_symlink(link, ignored)) + ")");
            return std::optional<fs::path>();
        }
        if (error == std::errc::too_many_symbolic_link_levels) {
            return fail(shown(logical) + " goes through too many links (a loop)");
        }
        return fail(Error("reading " + shown(logical)).because(platform::errorText(error)));
    }

    // The components (below the real root, none of them a link) of what `name`
    // in the real directory `directory` stands for, following links inside the
    // tree only.
    [[nodiscard]] Result<Resolution> resolve(const std::vector<std::string>& directory, const std::string& name,
                                             const std::string& logical) const {
        // `resolved` is settled and free of links; `pending` holds the names still to be applied
        // to it. A link replaces its own name with the names of its target, until nothing is
        // pending.
        std::vector<std::string> resolved = directory;
        std::deque<std::string> pending = {name};
        int links = 0;
        while (!pending.empty()) {
            const std::string component = std::move(pending.front());
            pending.pop_front();
            // A link target with a trailing slash ends in an empty part, which is skipped like a
            // dot.
            if (component.empty() || component == ".") continue;
            if (component == "..") {
                // With no link in `resolved`, dropping its last name gives the real parent. This
                // catches what the count by names below does not see: a .. after a link that led
                // closer to the root, or after the root in an absolute target.
                if (resolved.empty()) return leadsOutside(logical);
                resolved.pop_back();
                continue;
            }
            resolved.push_back(component);
            const fs::path candidate = realPath(resolved);
            std::error_code error;
            const fs::file_status status = fs::symlink_status(candidate, error);
            if (error || !fs::exists(status)) {
                return Resolution{{}, shown(logical) + " is a link to something that does not exist (" +
                                          platform::pathText(candidate) + ")", false};
            }
            if (!fs::is_symlink(status)) continue;
            // A relative target counts from the directory that holds the link, so the link's own
            // name comes off first.
            resolved.pop_back();
            // Counts the links of one call: 40 pass and the 41st fails, which is how x pointing to
            // y and y back to x comes to an end.
            if (++links > kLinkLimit) return fail(shown(logical) + " goes through too many links (a loop)");
            const fs::path target = fs::read_symlink(candidate, error);
            if (error) return fail(Error("reading " + shown(logical)).because(platform::errorText(error)));
            std::vector<std::string> parts;
            if (target.is_absolute()) {
                // Inside only when it names the real root itself, word for word,
                // followed by the rest.
                auto inRoot = realRoot_.begin();
                auto inTarget = target.begin();
                while (inRoot != realRoot_.end() && inTarget != target.end() && *inRoot == *inTarget) {
                    ++inRoot;
                    ++inTarget;
                }
                // Part of the root left unmatched means that the target lies elsewhere. `pending`
                // starts with the entry's name alone, so the first link met is the entry itself,
                // and `links == 1` says so to the message.
                if (inRoot != realRoot_.end()) return leadsOutside(logical, links == 1, candidate, target);
                // What follows the root counts from the root and not from the link's directory. A
                // target that is the root itself leaves no parts, resolves to the root and is
                // refused by walk as a loop.
                resolved.clear();
                for (; inTarget != target.end(); ++inTarget) parts.push_back(inTarget->native());
            } else {
                for (const fs::path& part : target) parts.push_back(part.native());
                // Climbing above the root is checked as the ".." components come.
                std::size_t depth = resolved.size();
                for (const std::string& part : parts) {
                    if (part == "..") {
                        // From depth 1, ../../x goes down to 0 and ends here at its second ..,
                        // where the message can still name the link and its target.
                        if (depth == 0) return leadsOutside(logical, links == 1, candidate, target);
                        --depth;
                    } else if (!part.empty() && part != ".") {
                        ++depth;
                    }
                }
            }
            // The target's names go ahead of those still waiting: with x pointing to l/f and l to
            // d, `pending` goes from l, f to d, f.
            pending.insert(pending.begin(), parts.begin(), parts.end());
        }
        return Resolution{std::move(resolved), std::nullopt, false};
    }

    Resolution leadsOutside(const std::string& logical) const {
        return {{}, shown(logical) + " leads outside " + platform::pathText(shownRoot_), true};
    }
    // `itself`: the entry is the link that leads out, rather than a link met
    // on the way to what the entry points to.
    Resolution leadsOutside(const std::string& logical, bool itself, const fs::path& link,
                            const fs::path& target) const {
        const std::string where = itself ? shown(logical) + " is a link that"
                                         : shown(logical) + " goes through the link " + platform::pathText(link) +
                                               ", which";
        return {{}, where + " points to " + platform::pathText(target) + ", outside " + platform::pathText(shownRoot_),
                true};
    }

    fs::path shownRoot_;
    fs::path realRoot_;
    NameRules rules_;
    bool followOutside_;
    bool leaveOutDangling_;
    // The real directories being walked, outermost first.
    std::vector<fs::path> ancestors_;
    std::vector<SourceFile> files_;
    std::vector<std::string> outside_;
    // Filled by walk for links resolved inside the tree and by follow for those the system
    // resolves. The entries are finished message lines, not paths.
    std::vector<std::string> dangling_;
};

}  // namespace

// The parts are views, so the text behind `path` has to outlive them. Empty parts are kept: a//b
// gives a, an empty part and b, and an empty path gives one empty part.
std::vector<std::string_view> pathComponents(std::string_view path) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return parts;
        path.remove_prefix(slash + 1);
    }
}

Status checkPublishedPath(std::string_view path, const NameRules& rules) {
    // Comes first because the messages of the component checks quote the path as it is.
    ZUNDEL_TRY_CONTEXT(checkUtf8(path), platform::pathText(fs::path(std::string(path))) + " is not UTF-8");
    ZUNDEL_TRY(checkRelativePath(path));
    for (const std::string_view component : pathComponents(path)) {
        ZUNDEL_TRY(checkComponent(path, component, rules));
    }
    return {};
}

// Runs whatever NameRules say, as it takes none. Only ASCII letters are folded, so names that
// differ in the case of other letters count as different.
Status checkCaseCollisions(const std::vector<std::string>& paths) {
    struct Seen {
        std::string path;
        bool directory;
    };
    std::map<std::string, Seen> seen;  // by the path in lower case
    auto add = [&](const std::string& path, bool directory) -> Status {
        auto [found, added] = seen.try_emplace(asciiLower(path), Seen{path, directory});
        // A repeated path is accepted only as the same directory in the same spelling, which comes
        // up for each further file in it. With Lib/a.jar and lib/b.jar, the second finds Lib
        // stored under lib and fails; a file and a directory of one name fail too.
        if (added || (directory && found->second.directory && found->second.path == path)) return {};
        return fail(found->second.path + " and " + path +
                    " differ only in letter case (they would be one file on Windows)");
    };
    for (const std::string& path : paths) {
        // Adds each directory above the file first: a/b/c.txt gives a, then a/b, and the file
        // itself after the loop.
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            ZUNDEL_TRY(add(path.substr(0, slash), true));
        }
        ZUNDEL_TRY(add(path, false));
    }
    return {};
}

Result<std::vector<SourceFile>> listInputTree(const fs::path& root, const NameRules& rules) {
    // The other settings of TreeReading keep their defaults, and the list of left-out links in the
    // result is dropped.
    auto tree = ZUNDEL_TRY(readInputTree(root, TreeReading{.rules = rules}));
    return std::move(tree.files);
}

Result<InputTree> readInputTree(const fs::path& root, const TreeReading& reading) {
    const fs::path shownRoot = reading.shownRoot.empty() ? root : reading.shownRoot;
    std::error_code error;
    // Needed in canonical form by the Walker's prefix comparisons. Messages name shownRoot
    // instead, so a caller can have another path shown than the one read.
    const fs::path realRoot = fs::canonical(root, error);
    if (error) return fail(Error("reading " + platform::pathText(shownRoot)).because(platform::errorText(error)));
    if (!fs::is_directory(realRoot, error)) return fail(platform::pathText(shownRoot) + " is not a directory");
    Walker walker(shownRoot, realRoot, reading);
    // The empty list says that the walk starts inside the tree, at its root; an absent one would
    // send each entry through follow.
    ZUNDEL_TRY(walker.walk("", realRoot, std::vector<std::string>{}));
    ZUNDEL_TRY(walker.linkProblems());
    std::vector<SourceFile> files = walker.takeFiles();
    // The walk sorts within each directory, which is not the order of whole paths: it gives a/b
    // before a.txt, but the dot sorts before the slash, so a.txt belongs first.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const SourceFile& file : files) paths.push_back(file.path);
    ZUNDEL_TRY(checkCaseCollisions(paths));
    // linkProblems has already refused dangling links that may not be left out, so the second list
    // names just those that were skipped with leave.
    return InputTree{std::move(files), walker.takeLeftOut()};
}

}  // namespace zundel::publish
