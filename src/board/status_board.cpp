#include "board/status_board.h"

#include <mutex>
#include <utility>

namespace zundel {

struct StatusBoard::Record {
    std::mutex mutex;
    StatusSnapshot fields;
};

StatusBoard::StatusBoard(std::shared_ptr<Record> record, RedrawNotifier notifier)
    : record_(std::move(record)), notifier_(std::move(notifier)) {}

StatusBoard StatusBoard::create(RedrawNotifier notifier) {
    return StatusBoard(std::make_shared<Record>(), std::move(notifier));
}

void StatusBoard::setStatus(std::string text, std::optional<float> fraction) const {
    {
        std::lock_guard lock(record_->mutex);
        record_->fields.statusLine.swap(text);
        record_->fields.progress = fraction;
    }
    // `text` now holds the old line and is freed here, outside the lock.
    notifier_();
}

void StatusBoard::finish(RunOutcome outcome) const {
    std::optional<std::string> line;
    if (const RunOutcome::Failure* failure = outcome.failure()) line = failure->details;
    std::optional<RunOutcome> newOutcome(std::move(outcome));
    {
        std::lock_guard lock(record_->mutex);
        if (line) record_->fields.statusLine.swap(*line);
        record_->fields.progress.reset();
        record_->fields.outcome.swap(newOutcome);
    }
    // The old line and the old outcome are freed here, outside the lock.
    line.reset();
    newOutcome.reset();
    notifier_();
}

StatusSnapshot StatusBoard::snapshot() const {
    std::lock_guard lock(record_->mutex);
    return record_->fields;
}

}  // namespace zundel
