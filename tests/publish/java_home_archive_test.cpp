// Java homes as archives: unpacked safely, and published exactly as the same
// tree from a directory.
#include "publish/java_home_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "publish/publish.h"
#include "publish/publish_fixtures.h"
#include "support/test_support.h"

namespace zundel::publish {
namespace {

// One entry as an archive gives it.
struct Entry {
    std::string name;
    mode_t type = AE_IFREG;
    int mode = 0644;
    std::string content;  // a file's bytes or a link's target
    // Name of the earlier entry this one is a hard link to; empty for an ordinary entry. When it
    // is set, writeArchive stores no bytes, so content is not used.
    std::string hardlink;
};

enum class Kind { TarGz, Zip };

// Writes the entries as they are and in the order given, repeated and climbing names included, so
// a test controls exactly what the unpacker meets. A failed ASSERT returns from this function
// only; the calling test carries on.
void writeArchive(const fs::path& path, Kind kind, const std::vector<Entry>& entries) {
    // The deleters free writer and entry also when an ASSERT below returns early.
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    if (kind == Kind::TarGz) {
        archive_write_set_format_pax_restricted(writer.get());
        archive_write_add_filter_gzip(writer.get());
    } else {
        archive_write_set_format_zip(writer.get());
    }
    ASSERT_EQ(archive_write_open_filename(writer.get(), path.c_str()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        archive_entry_set_filetype(entry.get(), e.type);
        archive_entry_set_perm(entry.get(), e.mode);
        if (!e.hardlink.empty()) archive_entry_set_hardlink(entry.get(), e.hardlink.c_str());
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry.get(), e.content.c_str());
        // Directories, links and hard links have no bytes of their own: a symbolic link's target
        // goes into the header. For files the size is written before the data and must match it,
        // so the others are given 0.
        const bool data = e.type == AE_IFREG && e.hardlink.empty();
        archive_entry_set_size(entry.get(), data ? static_cast<la_int64_t>(e.content.size()) : 0);
        ASSERT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK) << archive_error_string(writer.get());
        if (data) archive_write_data(writer.get(), e.content.data(), e.content.size());
    }
    // Closing writes the end of the archive, for zip its central directory. It is done here and
    // not left to the deleter, whose result nobody would see.
    ASSERT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
}

class publishJavaHomeArchive : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path scratch = dir.path() / "tmp";
    // Unpacking goes below TMPDIR: here, so that leftovers show.
    std::unique_ptr<test::ScopedEnv> tmpdir;
    // Shared by the publications of a test, so a difference between two sites cannot come from the
    // key.
    SigningKey key = test::keyFor("zundel.jvm.v1", 0x24);

    void SetUp() override {
        fs::create_directories(scratch);
        // Set once the directory exists, and held by pointer because the member is constructed
        // before SetUp has made it.
        tmpdir = std::make_unique<test::ScopedEnv>("TMPDIR", scratch.string());
    }

    // The other options are fixed, so two publications differ only in where the Java home comes
    // from and where the site goes.
    [[nodiscard]] Result<Sha256Digest> publishFrom(const fs::path& javaHome, const fs::path& out) {
        return publishRuntime(RuntimeOptions{javaHome, "jdk-17", "linux", 17, out, {key}, std::nullopt}, nullptr);
    }
};

// A small Java home: executable and plain files, a link inside, a directory
// link, a hard link (in zip, which has none, a second copy).
std::vector<Entry> javaHomeEntries(Kind kind) {
    // lib, lib/security and conf have no entries of their own, so the unpacker has to create them.
    // keytool stands after bin/java because a hard link needs its file to come first, and it must
    // stay last, as the zip variant replaces the entry at the back.
    std::vector<Entry> entries = {
    {"jdk-17/", AE_IFDIR, 0755, ""},
    {"jdk-17/bin/", AE_IFDIR, 0755, ""},
    {"jdk-17/bin/java", AE_IFREG, 0755, "#!/bin/sh\n"},
    {"jdk-17/lib/modules", AE_IFREG, 0644, "modules"},
    {"jdk-17/lib/security/cacerts", AE_IFREG, 0444, "certificates"},
    {"jdk-17/conf/cacerts", AE_IFLNK, 0777, "../lib/security/cacerts"},
    {"jdk-17/legal", AE_IFLNK, 0777, "lib/security"},
    {"jdk-17/bin/keytool", AE_IFREG, 0755, "", "jdk-17/bin/java"},
    };
    if (kind == Kind::Zip) entries.back() = {"jdk-17/bin/keytool", AE_IFREG, 0755, "#!/bin/sh\n"};
    return entries;
}

TEST_F(publishJavaHomeArchive, TarGzAndZipPublishAsTheSameTreeFromADirectory) {
    // The tree unpacked by hand, as a directory.
    const fs::path tree = dir.path() / "tree";
    // Built without archive modes: cacerts is 0444 in the archives and an ordinary file here, and
    // keytool is a separate copy and not a hard link. The published result must be the same all
    // the same.
    test::put(tree, "jdk-17/bin/java", "#!/bin/sh\n", true);
    test::put(tree, "jdk-17/bin/keytool", "#!/bin/sh\n", true);
    test::put(tree, "jdk-17/lib/modules", "modules");
    test::put(tree, "jdk-17/lib/security/cacerts", "certificates");
    test::link(tree, "jdk-17/conf/cacerts", "../lib/security/cacerts");
    test::link(tree, "jdk-17/legal", "lib/security");
    auto fromDirectory = publishFrom(tree / "jdk-17", dir.path() / "site-dir");
    ASSERT_TRUE(fromDirectory) << fromDirectory.error().logText();

    // Two spellings of the tar suffix, and a zip suffix in capitals, which has to be recognised
    // too.
    for (const auto& [name, kind] : {std::pair{"jdk.tar.gz", Kind::TarGz}, std::pair{"jdk.tgz", Kind::TarGz},
                                     std::pair{"JDK.ZIP", Kind::Zip}}) {
        SCOPED_TRACE(name);
        const fs::path archive = dir.path() / name;
        writeArchive(archive, kind, javaHomeEntries(kind));
        EXPECT_TRUE(isJavaHomeArchive(archive));
        const fs::path site = dir.path() / ("site-" + std::string(name));
        auto fromArchive = publishFrom(archive, site);
        ASSERT_TRUE(fromArchive) << fromArchive.error().logText();
        // The same tree manifest (paths, digests, sizes, executable flags), the same objects.
        EXPECT_EQ(*fromArchive, *fromDirectory);
        EXPECT_EQ(test::contentsOf(site), test::contentsOf(dir.path() / "site-dir"));
        EXPECT_THAT(test::contentsOf(scratch), IsEmpty()) << "the unpacked tree was left behind";
    }
    // A directory is not an archive, and a fitting suffix is not enough when the file does not
    // exist.
    EXPECT_FALSE(isJavaHomeArchive(tree));
    EXPECT_FALSE(isJavaHomeArchive(dir.path() / "missing.zip"));
}

TEST_F(publishJavaHomeArchive, HostileArchivesAreRefusedAndWriteNothingOutside) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::string problem;
        bool tarOnly = false;  // zip has no hard links and no fifos
    };
    // Never created by the test, so its mere existence after a case would show that something was
    // written outside.
    const fs::path victim = dir.path() / "victim";
    // In the row of links that leave together, s leads from jdk/a/b to jdk/c. Read as text,
    // s/../.. is jdk/a and stays inside; followed for real it goes from jdk/c to jdk and then
    // above it. Checking each target's words is therefore not enough, and the links have to be
    // resolved on the unpacked tree. In the row of a file written through a link, jdk/d/f would
    // end up as jdk/lib/f, so it is refused although it stays inside.
    const std::vector<Case> cases = {
        {"an absolute name", {{"jdk/", AE_IFDIR, 0755, ""}, {victim.string() + "/a", AE_IFREG, 0644, "x"}},
         "is an absolute path"},
        {"a climb out", {{"jdk/../../victim/a", AE_IFREG, 0644, "x"}}, "climbs out with .."},
        {"two top directories", {{"jdk/a", AE_IFREG, 0644, "x"}, {"other/b", AE_IFREG, 0644, "y"}},
         "other/b lies outside the top directory jdk"},
        {"a file at the top", {{"java", AE_IFREG, 0755, "x"}}, "java is the archive's top but not a directory"},
        {"an absolute link", {{"jdk/conf", AE_IFLNK, 0777, victim.string()}}, "an absolute path"},
        {"a link climbing out", {{"jdk/lib/x", AE_IFLNK, 0777, "../../../victim"}}, "which leads out of jdk"},
        {"a file written through a link",
         {{"jdk/lib/", AE_IFDIR, 0755, ""}, {"jdk/d", AE_IFLNK, 0777, "lib"}, {"jdk/d/f", AE_IFREG, 0644, "x"}},
         "jdk/d/f lies below the link jdk/d"},
        {"a link over a file", {{"jdk/a", AE_IFREG, 0644, "x"}, {"jdk/a", AE_IFLNK, 0777, "b"}}, "jdk/a: it appears twice"},
        {"a file twice", {{"jdk/a", AE_IFREG, 0644, "x"}, {"jdk/a", AE_IFREG, 0644, "y"}}, "jdk/a: it appears twice"},
        {"a hard link out of the top", {{"jdk/a", AE_IFREG, 0644, "", "etc/passwd"}}, "outside jdk", true},
        {"a hard link to nothing given", {{"jdk/a", AE_IFREG, 0644, "", "jdk/b"}}, "no file given before it", true},
        {"a fifo", {{"jdk/p", AE_IFIFO, 0644, ""}}, "jdk/p is neither a file, a directory nor a link", true},
        // Each link stays inside by its words; through the first, the second leaves.
        {"links that leave together",
         {{"jdk/bin/java", AE_IFREG, 0755, "x"}, {"jdk/c/", AE_IFDIR, 0755, ""}, {"jdk/a/b/", AE_IFDIR, 0755, ""},
          {"jdk/a/b/s", AE_IFLNK, 0777, "../../c"}, {"jdk/a/b/up", AE_IFLNK, 0777, "s/../.."}},
         "jdk/a/b/up leads outside"},
        {"nothing at all", {}, "it holds nothing"},
    };
    for (const Case& c : cases) {
        for (const Kind kind : {Kind::TarGz, Kind::Zip}) {
            if (c.tarOnly && kind == Kind::Zip) continue;
            SCOPED_TRACE(std::string(c.what) + (kind == Kind::Zip ? " (zip)" : " (tar.gz)"));
            const fs::path archive = dir.path() / (kind == Kind::Zip ? "hostile.zip" : "hostile.tar.gz");
            // If writing failed, the archive of the case before would otherwise still be there and
            // be published in its place.
            fs::remove(archive);
            writeArchive(archive, kind, c.entries);
            auto published = publishFrom(archive, dir.path() / "site");
            ASSERT_FALSE(published);
            EXPECT_THAT(published.error().logText(), HasSubstr(c.problem));
            // The message names the archive as well as the entry.
            EXPECT_THAT(published.error().logText(), HasSubstr(archive.string()));
            EXPECT_FALSE(fs::exists(victim));
            // The refusal has to come before anything is published, and the check on scratch below
            // wants the half-unpacked tree gone after a failure too.
            EXPECT_FALSE(fs::exists(dir.path() / "site"));
            EXPECT_THAT(test::contentsOf(scratch), IsEmpty());
        }
    }
}

TEST_F(publishJavaHomeArchive, AFileThatIsNoArchiveIsRefused) {
    test::writeFile(dir.path() / "jdk.tar.gz", "not gzip at all");
    auto published = publishFrom(dir.path() / "jdk.tar.gz", dir.path() / "site");
    ASSERT_FALSE(published);
    // Only the beginning with the archive's path is fixed; the reason after the colon is left
    // open.
    EXPECT_THAT(published.error().logText(), HasSubstr("unpacking " + (dir.path() / "jdk.tar.gz").string() + ": "));
}

}  // namespace
}  // namespace zundel::publish
