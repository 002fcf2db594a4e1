// The text of a Win32 error code, as the window host reports it, next to
// errorText: the same for a code the system has a message for, and a
// different stand-in for one it has not.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/error_text.h"
#include "platform/error_text_win.h"

namespace zundel {
namespace {

TEST(SystemErrorText, ACodeWithAMessageReadsAsErrorTextHasIt) {
    const std::string text = platform::win::systemErrorText(ERROR_ACCESS_DENIED);
    EXPECT_EQ(text, platform::errorText({ERROR_ACCESS_DENIED, std::system_category()}));
    EXPECT_EQ(text.find("system error"), std::string::npos) << text;
}

TEST(SystemErrorText, ACodeWithoutAMessageIsNamedByItsNumber) {
    // The customer bit: never a code of the system's message table.
    constexpr DWORD kNoMessage = 0x20001234;
    EXPECT_EQ(platform::win::systemErrorText(kNoMessage), "system error 536875572 (os error 536875572)");
    const std::error_code error(static_cast<int>(kNoMessage), std::system_category());
    EXPECT_EQ(platform::errorText(error), error.message());
}

TEST(SystemErrorText, NoCodeSaysSoInsteadOfSuccess) {
    // A window call that failed without setting the last error.
    EXPECT_EQ(platform::win::systemErrorText(0), "no error code from the system");
}

}  // namespace
}  // namespace zundel
