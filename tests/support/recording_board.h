// A status board that remembers every state it was put in, for tests.
#pragma once

#include <mutex>
#include <vector>

#include "board/status_board.h"

namespace zundel::test {

class RecordingBoard {
public:
    RecordingBoard()
        : history_(std::make_shared<History>()),
          board_(StatusBoard::create(RedrawNotifier([this] { record(); }))) {}

    // The notifier holds this object's address, so a copy's board would go on recording into the
    // original.
    RecordingBoard(const RecordingBoard&) = delete;
    RecordingBoard& operator=(const RecordingBoard&) = delete;

    const StatusBoard& board() const { return board_; }

    std::vector<StatusSnapshot> states() const {
        std::lock_guard lock(history_->lock);
        return history_->states;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        for (const auto& state : states()) result.push_back(state.statusLine);
        return result;
    }

private:
    struct History {
        std::mutex lock;
        std::vector<StatusSnapshot> states;
    };
    void record() {
        // The snapshot is taken before the history is locked, so no board code runs under that
        // lock.
        StatusSnapshot snapshot = board_.snapshot();
        std::lock_guard lock(history_->lock);
        history_->states.push_back(std::move(snapshot));
    }
    // Must stay declared before board_: members are built in this order and destroyed in reverse,
    // so the history exists for as long as the board whose notifier writes to it.
    std::shared_ptr<History> history_;
    StatusBoard board_;
};

}  // namespace zundel::test
