#include "publish/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zundel::publish {
namespace {

TEST(publishProgress, LinesCountFilesAndMegabytes) {
    std::ostringstream out;
    Progress progress(&out, "hashing", 3, std::chrono::milliseconds(0));
    progress.addBytes(1'999'999);
    progress.fileDone();
    progress.addBytes(310'000'001);
    EXPECT_EQ(out.str(), "hashing 0/3 files, 1 MB\nhashing 1/3 files, 1 MB\nhashing 1/3 files, 312 MB\n");
    EXPECT_EQ(progress.files(), 1u);
    EXPECT_EQ(progress.bytes(), 312'000'000u);
}

TEST(publishProgress, NothingBetweenIntervals) {
    std::ostringstream out;
    Progress progress(&out, "writing", 2, std::chrono::hours(1));
    for (int i = 0; i < 1000; ++i) progress.addBytes(1'000'000);
    progress.fileDone();
    EXPECT_EQ(out.str(), "");
    Progress silent(nullptr, "writing", 2, std::chrono::milliseconds(0));
    silent.fileDone();  // no stream: nothing to write to, nothing fails
    EXPECT_EQ(silent.files(), 1u);
}

}  // namespace
}  // namespace zundel::publish
