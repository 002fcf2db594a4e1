// Passing a failure on to the caller without writing out the check.
//
// ZUNDEL_TRY(expression) evaluates a Result<T> or a Status. On failure it
// returns the error, unchanged, from the enclosing function (which returns a
// Result or a Status); otherwise it yields the value, moved out of the result
// (nothing for a Status):
//
//     std::string text = ZUNDEL_TRY(readWholeFile(path));
//     ZUNDEL_TRY(writeWholeFile(copy, text));
//
// stands for
//
//     auto text = readWholeFile(path);
//     if (!text) return fail(std::move(text.error()));
//     if (auto written = writeWholeFile(copy, *text); !written) return fail(std::move(written.error()));
//
// ZUNDEL_TRY_CONTEXT(expression, outer) does the same but places `outer` in
// front of the error's chain on the way out; `outer` is evaluated only then.
// An expression with a comma outside parentheses goes in parentheses.
//
// They are macros because only a macro can return from the caller; the
// statement expressions they use are a GCC and Clang extension. A result
// given by name is moved from. Inside a lambda they return from the lambda.
#pragma once

#include <utility>

#include "base/error.h"

#define ZUNDEL_TRY(...)                                                                        \
    __extension__({                                                                            \
        auto&& zundel_try_result_ = (__VA_ARGS__);                                             \
        if (!zundel_try_result_) return ::zundel::fail(std::move(zundel_try_result_.error())); \
        *std::move(zundel_try_result_);                                                        \
    })

#define ZUNDEL_TRY_CONTEXT(expression, outer)                                                                 \
    __extension__({                                                                                           \
        auto&& zundel_try_result_ = (expression);                                                             \
        if (!zundel_try_result_) return ::zundel::fail(std::move(zundel_try_result_.error()).context(outer)); \
        *std::move(zundel_try_result_);                                                                       \
    })
