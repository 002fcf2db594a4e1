// The status board: what the update worker tells the window.
//
// The worker writes a one-line status text, an optional progress fraction and,
// at the very end, the outcome of the run; the window reads all three together
// once per frame. Every write asks the window for a new frame through the
// board's RedrawNotifier. The board holds no history: each write replaces what
// was there.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "board/redraw_notifier.h"

namespace zundel {

// The final result of the update worker.
struct RunOutcome {
    // The launcher process was started.
    struct Success {
        friend bool operator==(const Success&, const Success&) = default;
    };
    // The run failed. `details` holds the error's messages, outermost first,
    // one per line.
    struct Failure {
        std::string details;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    RunOutcome(Success success) : value(success) {}
    RunOutcome(Failure failure) : value(std::move(failure)) {}

    bool succeeded() const { return std::holds_alternative<Success>(value); }
    // The failure's details, or nullptr after a success.
    const Failure* failure() const { return std::get_if<Failure>(&value); }

    friend bool operator==(const RunOutcome&, const RunOutcome&) = default;

    std::variant<Success, Failure> value;
};

// The reader's own copy of the board, taken at one moment.
struct StatusSnapshot {
    std::string statusLine;
    std::optional<float> progress;
    std::optional<RunOutcome> outcome;  // absent while the worker runs

    friend bool operator==(const StatusSnapshot&, const StatusSnapshot&) = default;
};

// A cheap, copyable handle; all copies share one record and one notifier.
// Constness is shallow, as with a shared pointer: a const handle can write.
//
// One lock guards the record. It is held only while fields are copied or
// replaced; texts are prepared before it is taken, replaced texts are freed
// after it is released, and the notifier is called after it is released, on
// the writer's thread. So a notifier may itself take a snapshot.
class StatusBoard {
public:
    // A new board: empty status line, no fraction, no outcome.
    static StatusBoard create(RedrawNotifier notifier);

    // Replaces the status line and the fraction (none clears it). The
    // fraction is stored as given, without clamping. The outcome stays.
    void setStatus(std::string text, std::optional<float> fraction = std::nullopt) const;

    // Sets the outcome and clears the fraction. A failure also replaces the
    // status line with its details; a success leaves the last line in place.
    void finish(RunOutcome outcome) const;

    // All three fields, copied together under the lock.
    StatusSnapshot snapshot() const;

private:
    struct Record;
    StatusBoard(std::shared_ptr<Record> record, RedrawNotifier notifier);

    std::shared_ptr<Record> record_;
    RedrawNotifier notifier_;
};

}  // namespace zundel
