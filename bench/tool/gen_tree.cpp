// gen-tree: the benchmarks' file tree, like a Java runtime's, from a fixed seed.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "digest/sha256.h"
#include "tool/commands.h"
#include "tool/random.h"

namespace zundel::bench_tool {

namespace {

// Sizes shaped like a Java runtime's: most files small, a good number of
// middling ones and a few large ones that carry much of the bytes.
std::vector<std::uint64_t> treeSizes(std::uint64_t files, std::uint64_t bytes, Random& random) {
    // 500 files make 5 large, 70 middling and 425 small ones; below 100 files one large file
    // remains, since it has to take the rest of the bytes.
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
    // Middling files are scaled down only when they pass their room. For 100 MB with 10 MB of
    // small files and 200 MB of middling ones the room is 50 MB and the scale 0.25; when the small
    // files alone fill the 60%, the scale stops at 0.01.
    const double scale = mediumBytes > 0 && double(mediumBytes) > room ? std::max(0.01, room / double(mediumBytes)) : 1.0;
    std::uint64_t used = smallBytes;
    for (auto size : middling) {
        sizes.push_back(std::max<std::uint64_t>(1, static_cast<std::uint64_t>(double(size) * scale)));
        used += sizes.back();
    }
    // When the small and middling files already reach the wanted total, the large ones still get 1
    // MiB each on average, and the tree comes out bigger than asked.
    const std::uint64_t rest = bytes > used ? bytes - used : large * 1024 * 1024;
    std::vector<double> weights;
    double weightSum = 0;
    for (std::uint64_t i = 0; i < large; ++i) weights.push_back(0.5 + random.unit()), weightSum += weights.back();
    // Each large file gets its weight's share of rest: weights 0.5 and 1.5 give a quarter and
    // three quarters. Fractions are cut off, so the sum can miss the target by a few bytes.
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
    // The index makes each path unique, whatever directories are drawn, as in
    // lib/m3/m11/f00042.bin. It is padded to five digits and grows beyond that; even 20 digits fit
    // in name.
    std::snprintf(name, sizeof name, "/f%05" PRIu64 ".bin", index);
    return path + name;
}

}  // namespace

int genTree(const Arguments& arguments) {
    const fs::path out = arguments.get("out");
    const std::uint64_t files = arguments.number("files");
    const std::uint64_t bytes = arguments.number("bytes");
    const std::uint64_t seed = arguments.number("seed", 1);
    const auto start = Clock::now();
    // Everything under out goes, so that no file of an earlier run is left among the new ones.
    fs::remove_all(out);
    fs::create_directories(out / "tree");
    // One generator gives the sizes first and the paths after, so adding or moving a draw changes
    // the tree made from a given seed.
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
        // The content has a generator per file, seeded from the seed and the index (seed 1, file
        // 2: 1000005), so it does not depend on the other files' sizes.
        Random content(seed * 1000003 + i);
        Sha256 digest;
        for (std::uint64_t left = sizes[i]; left > 0;) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            content.fill(buffer.data(), chunk);
            file.write(buffer.data(), static_cast<std::streamsize>(chunk));
            digest.update(std::string_view(buffer.data(), chunk));
            left -= chunk;
        }
        // A failed open or write leaves its mark on the stream, so this one test after the flush
        // covers them all.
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

}  // namespace zundel::bench_tool
