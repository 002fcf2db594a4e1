/*
 * Extends and joins message chains held in one vector, outermost context at the front and
 * innermost cause at the back.
 */
#include "base/error.h"

#include "base/fatal.h"

namespace zundel {

Error Error::chain(std::vector<std::string> messages) {
    // outermost() reads the front element unchecked, so an empty chain must never come into being.
    if (messages.empty()) ZUNDEL_FATAL("an error chain needs at least one message");
    Error error;
    error.messages_ = std::move(messages);
    return error;
}

Error Error::context(std::string outer) && {
    messages_.insert(messages_.begin(), std::move(outer));
    return std::move(*this);
}

Error Error::context(std::string outer) const& {
    // Works on a copy, so the caller's error keeps its own chain.
    Error copy = *this;
    return std::move(copy).context(std::move(outer));
}

Error Error::because(std::string cause) && {
    messages_.push_back(std::move(cause));
    return std::move(*this);
}

std::string Error::joined(std::string_view separator) const {
    std::string text;
    for (std::size_t i = 0; i < messages_.size(); ++i) {
        if (i != 0) text += separator;
        text += messages_[i];
    }
    return text;
}

}  // namespace zundel
