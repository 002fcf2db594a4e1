// The content store where only Linux can set the scene.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "store/store.h"
#include "support/test_support.h"

namespace zundel {
namespace {

// A named pipe where a file should be is no file: it is judged at once, never
// opened in a way that waits for a writer (the test would hang).
TEST(IsUpToDate, APipeIsNotUpToDateAndIsNeverWaitedOn) {
    test::TempDir dir;
    const std::filesystem::path pipe = dir.path() / "client.jar";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(Store::isUpToDate(pipe, Store::emptyDigest(), 0));
}

}  // namespace
}  // namespace zundel
