// Helpers for the board's tests.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <thread>

#include "board/status_board.h"

namespace zundel {

// Readable failure messages for snapshot comparisons.
inline void PrintTo(const StatusSnapshot& snapshot, std::ostream* out) {
    *out << "{line \"" << snapshot.statusLine << "\", progress ";
    if (snapshot.progress) *out << *snapshot.progress; else *out << "none";
    *out << ", outcome ";
    if (!snapshot.outcome) *out << "none";
    else if (snapshot.outcome->succeeded()) *out << "success";
    else *out << "failure \"" << snapshot.outcome->failure()->details << "\"";
    *out << "}";
}

}  // namespace zundel

namespace zundel::test {

// Runs `work` on a thread of its own and tells whether it ended within `limit`.
// A call that deadlocks makes the test fail instead of hanging the test run;
// its thread is left behind, so `work` must own (or share) what it uses.
inline bool completesWithin(std::function<void()> work,
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([work = std::move(work), done] {
        work();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

}  // namespace zundel::test
