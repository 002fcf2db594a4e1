// gen-manifest and manifest: a large tree manifest, made and read as the update worker reads it.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "channel/signed_document.h"
#include "channel/tree_manifest.h"
#include "digest/sha256.h"
#include "tool/commands.h"
#include "tool/random.h"

namespace zundel::bench_tool {

namespace {

// The zero-padded index goes into every file name, so paths stay unique even when the random
// directories repeat: index 42 can give "/C000042Impl.class" under two to four "/pN" directories.
// Each random draw advances the shared generator, so adding, dropping or reordering one changes
// everything generated after it for the same seed.
std::string manifestPath(std::uint64_t index, Random& random) {
    // Paths like a runtime's class and resource files: a few modules, packages
    // three or four levels deep, a name.
    static const char* const kKinds[] = {"Builder", "Impl", "Factory", "Handler", "Provider", "Utils", "Support"};
    std::string path = "lib/classes/java." + std::to_string(random.next() % 60);
    const int depth = 2 + static_cast<int>(random.next() % 3);
    for (int i = 0; i < depth; ++i) path += "/p" + std::to_string(random.next() % 40);
    char name[64];
    // The longest result is 2 characters for "/C", 20 for the largest 64-bit index, 8 for
    // "Provider" and 6 for ".class": 36 plus the terminator, well within 64.
    std::snprintf(name, sizeof name, "/C%06" PRIu64 "%s.class", index, kKinds[random.next() % std::size(kKinds)]);
    return path + name;
}

}  // namespace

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
        // About one entry in fifty gets the "e" member. The draw happens for every entry, after
        // the digest bytes and before the size. Members are written in the order e, h, s without
        // spaces, and sizes run from 200 to just under 2 MiB (2 << 20 is 2097152).
        if (random.next() % 50 == 0) value += "\"e\":true,";
        value += "\"h\":\"" + Sha256Digest(bytes).toHex() + "\",\"s\":" + std::to_string(random.logUniform(200, 2 << 20)) + "}";
        members.emplace_back(std::move(path), std::move(value));
    }
    // Pairs compare by path first, and since no two paths are equal the value never decides. This
    // puts the keys of "files" in ascending byte order whatever order they were generated in.
    std::sort(members.begin(), members.end());
    std::string text = "{\"files\":{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) text += ',';
        // Paths are joined in without JSON escaping, which holds only while manifestPath produces
        // nothing but letters, digits, dots and slashes.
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
    // With --verify 0 neither the signature nor the key file is opened, so the output of
    // genManifest is enough by itself.
    if (verify) {
        signature = readFile(dir / "manifest.sig.json");
        std::string hex = readFile(dir / "key.hex");
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
        const auto publicKey = parsePublicKeyHex(hex);
        if (!publicKey) die("bad key.hex");
        keys.push_back(TrustedKey{"zundel.jvm.v1", publicKey});
    }

    // All file reading and key parsing is done before the clock starts, so the times cover only
    // work on bytes already in memory.
    const auto start = Clock::now();
    auto text = TreeManifest::decompress(gzip);
    if (!text) dieOn(text.error());
    const double decompressMs = msSince(start);
    auto phase = Clock::now();
    // The signature is checked against the decompressed text, not the gzip bytes, so this has to
    // follow decompression. A failed check ends the tool before anything is parsed.
    if (verify) {
        if (auto verified = verifyDocument(*text, signature, keys); !verified) dieOn(verified.error());
    }
    const double verifyMs = msSince(phase);
    phase = Clock::now();
    auto manifest = TreeManifest::parse(*text);
    if (!manifest) dieOn(manifest.error());
    const double parseMs = msSince(phase);
    // The total is measured from the first start while the arguments are evaluated, so it spans
    // all three phases.
    std::printf("entries=%zu\ntext_bytes=%zu\ndecompress_ms=%.1f\nverify_ms=%.1f\nparse_ms=%.1f\ntotal_ms=%.1f\n",
                manifest->files.size(), text->size(), decompressMs, verifyMs, parseMs, msSince(start));
    return 0;
}

}  // namespace zundel::bench_tool
