// Error values: a chain of messages, outermost context first, then the causes.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zundel {

class Error {
public:
    explicit Error(std::string message) { messages_.push_back(std::move(message)); }

    // Builds a chain from messages given outermost first.
    static Error chain(std::vector<std::string> messages);

    // Returns this error with `outer` placed in front of the chain.
    Error context(std::string outer) &&;
    Error context(std::string outer) const&;

    // Returns this error with `cause` appended behind the innermost message.
    Error because(std::string cause) &&;

    const std::vector<std::string>& messages() const { return messages_; }
    const std::string& outermost() const { return messages_.front(); }

    std::string joined(std::string_view separator) const;
    // One line, as the log writes it.
    std::string logText() const { return joined(": "); }
    // One message per line, as the failure view shows it.
    std::string detailText() const { return joined("\n"); }

    friend bool operator==(const Error&, const Error&) = default;

private:
    Error() = default;
    std::vector<std::string> messages_;
};

// libstdc++ 12 does not mark std::expected [[nodiscard]], so every function
// that returns one of these is marked itself, and the build fails on a result
// left unread (-Werror=unused-result).
template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

// `return fail("message");` from any function returning Result<T> or Status.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// Wraps the error of a failed result in one more context message.
template <class T>
[[nodiscard]] Result<T> withContext(Result<T>&& result, std::string outer) {
    if (!result) return std::unexpected<Error>(std::move(result.error()).context(std::move(outer)));
    return std::move(result);
}

}  // namespace zundel
