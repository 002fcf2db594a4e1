// The benchmark tool: makes the benchmarks' inputs (a file tree, a large tree
// manifest) and runs the program's own code on them, one operation per
// process, so that the runner can measure each run's wall time, CPU time and
// peak memory from outside, exactly as it measures the baselines.
//
//   zundel-bench gen-tree --out DIR --files N --bytes B [--seed S]
//       DIR/tree/...     N files of mixed sizes, about B bytes in all, made
//                        from a fixed seed (the same arguments give the same
//                        bytes); every file's content is distinct; the first
//                        is an executable bin/java, so that the tree can be
//                        published as a runtime
//       DIR/list.tsv     "digest<TAB>size<TAB>path" per file, in path order
//       DIR/SHA256SUMS   the same as a `sha256sum -c` script, paths relative to DIR/tree
//       DIR/files0       the paths relative to DIR/tree, each ended by a NUL
//   zundel-bench check --list FILE --root DIR
//       the synchronisation's check of DIR against the list; nothing may need
//       downloading (the base URL points at a closed port)
//   zundel-bench install --list FILE --root DIR --base URL
//       the synchronisation into DIR, objects by digest under URL, on as many
//       download threads as the program uses
//   zundel-bench gen-manifest --out DIR --entries N [--seed S]
//       DIR/manifest.json (the tree manifest's text, N entries) and
//       DIR/manifest.json.gz; the runner signs the text with openssl into
//       DIR/manifest.sig.json and writes the public key to DIR/key.hex
//   zundel-bench manifest --dir DIR [--verify 0]
//       reads the tree manifest as the update worker does: decompress, check
//       the signature (unless --verify 0), parse
//
// Each command prints "name=value" lines about what it did; times are in
// milliseconds on the monotonic clock.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "board/status_board.h"
#include "channel/signed_document.h"
#include "channel/tree_manifest.h"
#include "json/sha256.h"
#include "store/sync.h"

namespace fs = std::filesystem;
using namespace zundel;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "zundel-bench: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void dieOn(const Error& error) { die(error.logText()); }

// --- deterministic bytes ------------------------------------------------------

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// xoshiro256**: fast enough to fill half a gigabyte in a second or two.
class Random {
public:
    explicit Random(std::uint64_t seed) {
        for (auto& word : s_) word = splitmix64(seed);
    }
    std::uint64_t next() {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Log-uniform in [low, high).
    std::uint64_t logUniform(std::uint64_t low, std::uint64_t high) {
        return static_cast<std::uint64_t>(std::exp(std::log(double(low)) + unit() * std::log(double(high) / low)));
    }
    void fill(char* out, std::size_t length) {
        std::size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            std::uint64_t word = next();
            std::memcpy(out + i, &word, 8);
        }
        if (i < length) {
            std::uint64_t word = next();
            std::memcpy(out + i, &word, length - i);
        }
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
};

// --- arguments -------------------------------------------------------------------

struct Arguments {
    std::map<std::string, std::string> options;

    std::string get(const std::string& name) const {
        auto found = options.find(name);
        if (found == options.end()) die("missing --" + name);
        return found->second;
    }
    std::string get(const std::string& name, const std::string& fallback) const {
        auto found = options.find(name);
        return found == options.end() ? fallback : found->second;
    }
    std::uint64_t number(const std::string& name, std::optional<std::uint64_t> fallback = {}) const {
        auto found = options.find(name);
        if (found == options.end()) {
            if (!fallback) die("missing --" + name);
            return *fallback;
        }
        return std::strtoull(found->second.c_str(), nullptr, 10);
    }
};

Arguments parseArguments(int argc, char** argv, int first) {
    Arguments arguments;
    for (int i = first; i < argc; ++i) {
        std::string name = argv[i];
        if (name.rfind("--", 0) != 0 || i + 1 >= argc) die("bad argument " + name);
        arguments.options[name.substr(2)] = argv[++i];
    }
    return arguments;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot open " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) die("cannot write " + path.string());
}

// --- gen-tree --------------------------------------------------------------------

// Sizes shaped like a Java runtime's: most files small, a good number of
// middling ones and a few large ones that carry much of the bytes.
std::vector<std::uint64_t> treeSizes(std::uint64_t files, std::uint64_t bytes, Random& random) {
    const std::uint64_t large = std::max<std::uint64_t>(1, files / 100);
    const std::uint64_t medium = files * 14 / 100;
    const std::uint64_t small = files - large - medium;
    std::vector<std::uint64_t> sizes;
    std::uint64_t smallBytes = 0, mediumBytes = 0;
    for (std::uint64_t i = 0; i < small; ++i) sizes.push_back(random.logUniform(1024, 64 * 1024)), smallBytes += sizes.back();
    std::vector<std::uint64_t> middling;
    for (std::uint64_t i = 0; i < medium; ++i) middling.push_back(random.logUniform(64 * 1024, 4 << 20)), mediumBytes += middling.back();
    // Small trees: the middling files give way so that the large ones keep
    // about 40% of the bytes.
    const double room = 0.6 * double(bytes) - double(smallBytes);
    const double scale = mediumBytes > 0 && double(mediumBytes) > room ? std::max(0.01, room / double(mediumBytes)) : 1.0;
    std::uint64_t used = smallBytes;
    for (auto size : middling) {
        sizes.push_back(std::max<std::uint64_t>(1, static_cast<std::uint64_t>(double(size) * scale)));
        used += sizes.back();
    }
    const std::uint64_t rest = bytes > used ? bytes - used : large * 1024 * 1024;
    std::vector<double> weights;
    double weightSum = 0;
    for (std::uint64_t i = 0; i < large; ++i) weights.push_back(0.5 + random.unit()), weightSum += weights.back();
    for (double weight : weights) sizes.push_back(std::max<std::uint64_t>(1, static_cast<std::uint64_t>(double(rest) * weight / weightSum)));
    // Mix the kinds through the tree.
    for (std::size_t i = sizes.size(); i > 1; --i) std::swap(sizes[i - 1], sizes[random.next() % i]);
    return sizes;
}

std::string treePath(std::uint64_t index, Random& random) {
    static const char* const kTop[] = {"bin", "conf", "legal", "lib", "lib/server", "jmods", "include", "man/man1"};
    std::string path = kTop[random.next() % std::size(kTop)];
    const int depth = static_cast<int>(random.next() % 3);
    for (int i = 0; i < depth; ++i) path += "/m" + std::to_string(random.next() % 12);
    char name[32];
    std::snprintf(name, sizeof name, "/f%05" PRIu64 ".bin", index);
    return path + name;
}

int genTree(const Arguments& arguments) {
    const fs::path out = arguments.get("out");
    const std::uint64_t files = arguments.number("files");
    const std::uint64_t bytes = arguments.number("bytes");
    const std::uint64_t seed = arguments.number("seed", 1);
    const auto start = Clock::now();
    fs::remove_all(out);
    fs::create_directories(out / "tree");
    Random random(seed);
    const auto sizes = treeSizes(files, bytes, random);
    struct Made {
        std::string path;
        std::uint64_t size;
        Sha256Digest digest;
    };
    std::vector<Made> made;
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < sizes.size(); ++i) {
        // The first file is the runtime's Java program, which a published
        // runtime must have.
        std::string path = i == 0 ? std::string("bin/java") : treePath(i, random);
        fs::path full = out / "tree" / path;
        fs::create_directories(full.parent_path());
        std::ofstream file(full, std::ios::binary | std::ios::trunc);
        Random content(seed * 1000003 + i);
        Sha256 digest;
        for (std::uint64_t left = sizes[i]; left > 0;) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            content.fill(buffer.data(), chunk);
            file.write(buffer.data(), static_cast<std::streamsize>(chunk));
            digest.update(std::string_view(buffer.data(), chunk));
            left -= chunk;
        }
        if (!file.flush()) die("cannot write " + full.string());
        file.close();
        if (i == 0) fs::permissions(full, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                                    fs::perm_options::add);
        made.push_back({std::move(path), sizes[i], digest.finish()});
        total += sizes[i];
    }
    std::sort(made.begin(), made.end(), [](const Made& a, const Made& b) { return a.path < b.path; });
    std::string list, sums, names;
    for (const auto& file : made) {
        list += file.digest.toHex() + "\t" + std::to_string(file.size) + "\t" + file.path + "\n";
        sums += file.digest.toHex() + "  " + file.path + "\n";
        names += file.path + '\0';
    }
    writeFile(out / "list.tsv", list);
    writeFile(out / "SHA256SUMS", sums);
    writeFile(out / "files0", names);
    std::printf("files=%zu\nbytes=%" PRIu64 "\nms=%.1f\n", made.size(), total, msSince(start));
    return 0;
}

// --- check and install -------------------------------------------------------------

std::vector<FileEntry> readList(const fs::path& listFile) {
    std::vector<FileEntry> entries;
    std::istringstream in(readFile(listFile));
    std::string line;
    while (std::getline(in, line)) {
        const auto tab1 = line.find('\t');
        const auto tab2 = line.find('\t', tab1 + 1);
        if (tab1 == std::string::npos || tab2 == std::string::npos) die("bad list line: " + line);
        auto digest = Sha256Digest::parse(line.substr(0, tab1));
        if (!digest) dieOn(digest.error());
        FileEntry entry;
        entry.digest = *digest;
        entry.size = std::strtoull(line.substr(tab1 + 1, tab2 - tab1 - 1).c_str(), nullptr, 10);
        entry.path = line.substr(tab2 + 1);
        entries.push_back(std::move(entry));
    }
    return entries;
}

int sync(const Arguments& arguments, std::string_view baseUrl) {
    const auto entries = readList(arguments.get("list"));
    std::uint64_t bytes = 0;
    for (const auto& entry : entries) bytes += entry.size;
    StatusBoard board = StatusBoard::create(RedrawNotifier());
    const auto start = Clock::now();
    auto synced = syncTree(entries, fs::path(arguments.get("root")), baseUrl, ObjectAddressing::ByDigest,
                           "bench", board);
    const double ms = msSince(start);
    if (!synced) dieOn(synced.error());
    std::printf("files=%zu\nbytes=%" PRIu64 "\nsync_ms=%.1f\nstatus=%s\n", entries.size(), bytes, ms,
                board.snapshot().statusLine.c_str());
    return 0;
}

// --- the tree manifest ---------------------------------------------------------------

std::string manifestPath(std::uint64_t index, Random& random) {
    // Paths like a runtime's class and resource files: a few modules, packages
    // three or four levels deep, a name.
    static const char* const kKinds[] = {"Builder", "Impl", "Factory", "Handler", "Provider", "Utils", "Support"};
    std::string path = "lib/classes/java." + std::to_string(random.next() % 60);
    const int depth = 2 + static_cast<int>(random.next() % 3);
    for (int i = 0; i < depth; ++i) path += "/p" + std::to_string(random.next() % 40);
    char name[64];
    std::snprintf(name, sizeof name, "/C%06" PRIu64 "%s.class", index, kKinds[random.next() % std::size(kKinds)]);
    return path + name;
}

int genManifest(const Arguments& arguments) {
    const fs::path out = arguments.get("out");
    const std::uint64_t count = arguments.number("entries");
    Random random(arguments.number("seed", 7));
    fs::create_directories(out);
    std::vector<std::pair<std::string, std::string>> members;  // path, value
    members.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string path = manifestPath(i, random);
        Sha256Digest::Bytes bytes;
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random.next());
        std::string value = "{";
        if (random.next() % 50 == 0) value += "\"e\":true,";
        value += "\"h\":\"" + Sha256Digest(bytes).toHex() + "\",\"s\":" + std::to_string(random.logUniform(200, 2 << 20)) + "}";
        members.emplace_back(std::move(path), std::move(value));
    }
    std::sort(members.begin(), members.end());
    std::string text = "{\"files\":{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) text += ',';
        text += '"' + members[i].first + "\":" + members[i].second;
    }
    text += "},\"version\":17}";
    const std::string gzip = gzipCompress(text, 9);
    writeFile(out / "manifest.json", text);
    writeFile(out / "manifest.json.gz", gzip);
    std::printf("entries=%zu\ntext_bytes=%zu\ngzip_bytes=%zu\n", members.size(), text.size(), gzip.size());
    return 0;
}

int readManifest(const Arguments& arguments) {
    const fs::path dir = arguments.get("dir");
    const bool verify = arguments.number("verify", 1) != 0;
    const std::string gzip = readFile(dir / "manifest.json.gz");
    std::string signature;
    std::vector<TrustedKey> keys;
    if (verify) {
        signature = readFile(dir / "manifest.sig.json");
        std::string hex = readFile(dir / "key.hex");
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
        const auto publicKey = parsePublicKeyHex(hex);
        if (!publicKey) die("bad key.hex");
        keys.push_back(TrustedKey{"zundel.jvm.v1", publicKey});
    }

    const auto start = Clock::now();
    auto text = TreeManifest::decompress(gzip);
    if (!text) dieOn(text.error());
    const double decompressMs = msSince(start);
    auto phase = Clock::now();
    if (verify) {
        if (auto verified = verifyDocument(*text, signature, keys); !verified) dieOn(verified.error());
    }
    const double verifyMs = msSince(phase);
    phase = Clock::now();
    auto manifest = TreeManifest::parse(*text);
    if (!manifest) dieOn(manifest.error());
    const double parseMs = msSince(phase);
    std::printf("entries=%zu\ntext_bytes=%zu\ndecompress_ms=%.1f\nverify_ms=%.1f\nparse_ms=%.1f\ntotal_ms=%.1f\n",
                manifest->files.size(), text->size(), decompressMs, verifyMs, parseMs, msSince(start));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) die("usage: zundel-bench gen-tree|check|install|gen-manifest|manifest [--option value]...");
    const std::string command = argv[1];
    const Arguments arguments = parseArguments(argc, argv, 2);
    if (command == "gen-tree") return genTree(arguments);
    // Nothing listens on the discard port of the loopback address: a check
    // that wanted to download anything fails.
    if (command == "check") return sync(arguments, "https://127.0.0.1:9/");
    if (command == "install") return sync(arguments, arguments.get("base"));
    if (command == "gen-manifest") return genManifest(arguments);
    if (command == "manifest") return readManifest(arguments);
    die("unknown command " + command);
}
