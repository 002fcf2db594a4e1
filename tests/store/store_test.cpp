/*
 * Tests the single-object side of the store: building an object's URL, judging whether a file on
 * disk is current, and placing one object at its targets. The placing tests build a FetchJob whose
 * URL names a behaviour of the shared test server, run it through a real Fetcher, and then look at
 * the files, the byte counter and the number of requests. Each test has its own tag and temporary
 * directory, so these observations don't mix between tests.
 */
#include "store/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/text.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using test::patternBytes;
using test::TestServer;
using test::trustingTestCa;
using ::testing::ElementsAre;

Sha256Digest digestOf(std::string_view bytes) { return sha256(bytes); }

TEST(ObjectUrl, ByPathAndByDigest) {
    Sha256Digest::Bytes bytes{};
    bytes[0] = 0x0a;
    bytes[1] = 0xff;
    bytes[31] = 0x01;
    const Sha256Digest digest(bytes);
    const std::string hex = digest.toHex();
    ASSERT_EQ(hex.substr(0, 4), "0aff");
    // The digest form puts the object in a directory named by the first two hex digits, here "0a",
    // followed by the full hex name. The path "bin/java" plays no part in it.
    EXPECT_EQ(Store::objectUrl("https://h/jvm.v1/x/windows/files/", ObjectAddressing::ByDigest, "bin/java", digest),
              "https://h/jvm.v1/x/windows/files/0a/" + hex);
    // Paths go in exactly as written: nothing is percent-encoded.
    EXPECT_EQ(Store::objectUrl("https://h/launcher.v1/files/", ObjectAddressing::ByPath, "lib/a b%20c+ü.jar", digest),
              "https://h/launcher.v1/files/lib/a b%20c+ü.jar");
}

TEST(IsUpToDate, JudgesByLengthThenContent) {
    test::TempDir dir;
    const std::string content = "the launcher's jar";
    const fs::path file = dir.path() / "client.jar";
    test::writeFile(file, content);
    fs::create_directories(dir.path() / "directory");

    EXPECT_TRUE(Store::isUpToDate(file, digestOf(content), content.size()));
    EXPECT_FALSE(Store::isUpToDate(file, digestOf(content), content.size() + 1));  // other size
    std::string other = content;
    // Flips the lowest bit of the space at index 3, 0x20 to 0x21, so the length stays the same and
    // only the digest can tell the contents apart.
    other[3] ^= 1;
    EXPECT_FALSE(Store::isUpToDate(file, digestOf(other), content.size()));  // same size, other content
    EXPECT_FALSE(Store::isUpToDate(dir.path() / "missing", digestOf(content), content.size()));
    // Size 0 and the digest of nothing are what an empty file would have, so the answer must come
    // from the entry being a directory.
    EXPECT_FALSE(Store::isUpToDate(dir.path() / "directory", digestOf(""), 0));
    test::writeFile(dir.path() / "empty", "");
    EXPECT_TRUE(Store::isUpToDate(dir.path() / "empty", Store::emptyDigest(), 0));
}

TEST(IsUpToDate, FollowsLinks) {
    test::TempDir dir;
    const std::string content = "linked";
    test::writeFile(dir.path() / "real", content);
    fs::create_directories(dir.path() / "realdir");
    std::error_code error;
    fs::create_symlink(dir.path() / "real", dir.path() / "link", error);
    if (error) GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();
    // Reuses the error code on purpose: if only the directory link fails, the file link is still
    // tested and just the last check is left out.
    fs::create_directory_symlink(dir.path() / "realdir", dir.path() / "dirlink", error);
    EXPECT_TRUE(Store::isUpToDate(dir.path() / "link", digestOf(content), content.size()));
    if (!error) {
        EXPECT_FALSE(Store::isUpToDate(dir.path() / "dirlink", Store::emptyDigest(), 0));
    }
}

class PlaceObjectTest : public ::testing::Test {
protected:
    const TestServer& server = TestServer::get();
    // Goes into each URL and is the key for the server's counts, which keeps requests of other
    // tests on the shared server out of the totals.
    std::string tag = test::uniqueTag();
    test::TempDir dir;
    Fetcher fetcher = Fetcher::forObjects(trustingTestCa(FetchProfile::Object));
    // Starts above zero so that a failed attempt which reset the counter, instead of taking back
    // only its own bytes, would show up as a value other than 1000.
    std::atomic<std::uint64_t> counter{1000};  // earlier jobs' bytes

    std::string url(const std::string& behaviour) const { return server.url(tag + "/" + behaviour); }
    // The order of the targets matters: the first receives the download, by way of a ".part" file
    // beside it, and the later ones are filled by copying.
    FetchJob job(std::string url, std::vector<fs::path> targets, const Sha256Digest& digest, std::uint64_t size) {
        FetchJob j;
        j.url = std::move(url);
        j.targets = std::move(targets);
        j.digest = digest;
        j.size = size;
        return j;
    }
    std::string text(const fs::path& path) const { return platform::pathText(path); }
};

TEST_F(PlaceObjectTest, DownloadsVerifiesAndCopiesToEveryTarget) {
    const std::string content = patternBytes(200'000);
    const fs::path a = dir.path() / "a" / "deep" / "x.bin", b = dir.path() / "b.bin", c = dir.path() / "c" / "c.bin";
    // One target already has other content while the directories of the other two don't exist yet,
    // so both replacing and creating are covered.
    test::writeFile(b, "old content");
    ASSERT_TRUE(Store::placeObject(job(url("bytes/200000"), {a, b, c}, digestOf(content), 200'000), fetcher, counter));
    for (const auto& target : {a, b, c}) EXPECT_TRUE(test::readFile(target) == content) << text(target);
    EXPECT_FALSE(fs::exists(dir.path() / "a" / "deep" / "x.bin.part"));
    EXPECT_EQ(counter.load(), 1000u + 200'000u);  // counted once, however many targets
    EXPECT_EQ(server.counts(tag).requests, 1u);
}

TEST_F(PlaceObjectTest, EmptyObjectsAreWrittenWithoutARequest) {
    const fs::path target = dir.path() / "sub" / "empty.txt";
    fs::create_directories(target.parent_path());
    test::writeFile(target, "something that must go");
    // The URL would answer with an error if it were fetched, so success shows that the empty file
    // came from the size and digest alone.
    ASSERT_TRUE(Store::placeObject(job(url("status/500"), {target}, Store::emptyDigest(), 0), fetcher, counter));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(server.counts(tag).requests, 0u);
    EXPECT_EQ(counter.load(), 1000u);
}

TEST_F(PlaceObjectTest, EmptyInTheTreeButNotInTheStore) {
    const fs::path target = dir.path() / "empty.txt";
    // A size of 0 together with the digest of "x" contradict each other, as no empty content
    // hashes to it. The job must fail on that alone, before a request is sent.
    const auto placed = Store::placeObject(job(url("bytes/0"), {target}, digestOf("x"), 0), fetcher, counter);
    ASSERT_FALSE(placed);
    EXPECT_THAT(placed.error().messages(), ElementsAre(text(target) + " is empty in the tree but not in the store"));
    EXPECT_EQ(server.counts(tag).requests, 0u);
}

TEST_F(PlaceObjectTest, ContentOfAnotherDigestFailsAfterThreeAttemptsAndLeavesNothing) {
    const fs::path target = dir.path() / "client.jar";
    test::writeFile(target, "previous");
    const std::string address = url("bytes/50000");
    const auto placed = Store::placeObject(job(address, {target}, digestOf("something else"), 50'000), fetcher, counter);
    ASSERT_FALSE(placed);
    EXPECT_THAT(placed.error().messages(), ElementsAre(address + " does not match the hash it is stored under"));
    EXPECT_EQ(server.counts(tag).requests, 3u);
    EXPECT_EQ(counter.load(), 1000u);  // every attempt took its bytes back out
    EXPECT_FALSE(fs::exists(dir.path() / "client.jar.part"));
    // The old file survives because the bytes go to the staging file first and are moved over the
    // target only once the digest matches.
    EXPECT_EQ(test::readFile(target), "previous");
}

TEST_F(PlaceObjectTest, ALengthOtherThanTheManifestsIsAcceptedWhenTheDigestMatches) {
    const fs::path target = dir.path() / "f";
    // The job says 999 bytes but the server sends 300. The digest decides, so the declared size
    // must not be used to reject a download.
    ASSERT_TRUE(Store::placeObject(job(url("bytes/300"), {target}, digestOf(patternBytes(300)), 999), fetcher,
                                   counter));
    EXPECT_EQ(fs::file_size(target), 300u);
}

TEST_F(PlaceObjectTest, RequestFailuresAreRetriedAndReportedWithTheUrl) {
    const fs::path target = dir.path() / "f";
    const std::string address = url("status/404");
    // The size must not be 0 here, or the job would take the path for empty objects and send no
    // request.
    const auto placed = Store::placeObject(job(address, {target}, digestOf("x"), 1), fetcher, counter);
    ASSERT_FALSE(placed);
    // The first message says what was being done and the rest give the cause, so at least two are
    // needed.
    ASSERT_GE(placed.error().messages().size(), 2u);
    EXPECT_EQ(placed.error().messages()[0], "fetching " + address);
    EXPECT_EQ(server.counts(tag).requests, 3u);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(dir.path() / "f.part"));
}

TEST_F(PlaceObjectTest, ADirectoryAtThePrimaryTargetFailsTheMoveAndKeepsTheCountedBytes) {
    const fs::path target = dir.path() / "lib";
    // A file can't be moved over a directory, so each attempt downloads and verifies, then fails
    // at the last step. All three count, giving 1000 + 3 * 4000 = 13000.
    fs::create_directories(target / "inside");
    const std::string content = patternBytes(4000);
    const auto placed = Store::placeObject(job(url("bytes/4000"), {target}, digestOf(content), 4000), fetcher, counter);
    ASSERT_FALSE(placed);
    ASSERT_GE(placed.error().messages().size(), 2u);
    EXPECT_EQ(placed.error().messages()[0], "moving " + text(target) + " into place");
    EXPECT_EQ(server.counts(tag).requests, 3u);
    EXPECT_EQ(counter.load(), 1000u + 3 * 4000u);  // each verified download stays counted
    EXPECT_TRUE(test::readFile(dir.path() / "lib.part") == content);  // the verified staging file stays
}

TEST_F(PlaceObjectTest, AFailedCopyStopsBeforeTheNextTarget) {
    const std::string content = patternBytes(100);
    const fs::path first = dir.path() / "1", second = dir.path() / "2", third = dir.path() / "3";
    fs::create_directories(second / "in-the-way");  // a directory cannot be copied over
    const auto placed =
        Store::placeObject(job(url("bytes/100"), {first, second, third}, digestOf(content), 100), fetcher, counter);
    ASSERT_FALSE(placed);
    ASSERT_GE(placed.error().messages().size(), 2u);
    EXPECT_EQ(placed.error().messages()[0], "copying into " + text(second));
    EXPECT_EQ(server.counts(tag).requests, 1u);  // copies are not retried
    EXPECT_TRUE(test::readFile(first) == content);
    EXPECT_FALSE(fs::exists(third));
}

TEST_F(PlaceObjectTest, ALeftoverStagingFileIsOverwritten) {
    const fs::path target = dir.path() / "x";
    // The leftover is far longer than the new object, 100000 bytes against 10, so writing over it
    // without truncating, or appending to it, would leave a tail of "z" and fail the comparison.
    test::writeFile(dir.path() / "x.part", std::string(100'000, 'z'));
    const std::string content = patternBytes(10);
    ASSERT_TRUE(Store::placeObject(job(url("bytes/10"), {target}, digestOf(content), 10), fetcher, counter));
    EXPECT_TRUE(test::readFile(target) == content);
    EXPECT_FALSE(fs::exists(dir.path() / "x.part"));
}

}  // namespace
}  // namespace zundel
