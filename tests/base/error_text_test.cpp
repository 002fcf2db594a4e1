// The system's words for an error code, which end most failure messages.
#include "platform/error_text.h"

#include <future>

#include <gtest/gtest.h>

namespace zundel {
namespace {

TEST(ErrorText, ASystemErrorIsTheSystemsMessageAndItsNumber) {
    // 2: no such file, on both systems.
    const std::string text = platform::errorText({2, std::system_category()});
    const std::string suffix = " (os error 2)";
    ASSERT_GT(text.size(), suffix.size()) << text;
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    // The message reads as part of a line: no closing period, blank or line break.
    const char last = text[text.size() - suffix.size() - 1];
    EXPECT_TRUE(last != '.' && last != ' ' && last != '\n' && last != '\r') << text;
}

TEST(ErrorText, AnErrorOfAnotherCategoryIsItsMessageAlone) {
    const std::error_code error = std::make_error_code(std::future_errc::broken_promise);
    EXPECT_EQ(platform::errorText(error), error.message());
}

TEST(ErrorText, ACallThatLeftNoErrorCodeNeverReadsAsSuccess) {
    // A call that failed without setting errno or the last error hands on 0,
    // whose message is "Success" (or "The operation completed successfully").
    const std::error_code codes[] = {{0, std::system_category()},
                                     {0, std::generic_category()},
                                     {0, std::future_category()}};
    for (const auto& code : codes) {
        SCOPED_TRACE(code.category().name());
        EXPECT_EQ(platform::errorText(code), "no error code from the system");
    }
}

}  // namespace
}  // namespace zundel
