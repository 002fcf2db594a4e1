#include "board/redraw_notifier.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace zundel {

struct RedrawNotifier::State {
    mutable std::mutex mutex;
    std::condition_variable idle;
    // Held by shared pointer so that a call can run the wake-up outside the
    // lock while attach or detach drop the state's own reference.
    std::shared_ptr<const WakeUp> wakeUp;
    // Calls that are running the wake-up right now, on all threads.
    int inFlight = 0;

    void replace(std::shared_ptr<const WakeUp> next);
};

namespace {

// The wake-up calls this thread is inside of, innermost first. Lets detach,
// called from within a wake-up, leave its own thread's calls out of the wait.
struct CallFrame {
    const void* state;
    CallFrame* outer;
};
thread_local CallFrame* innermostCall = nullptr;

int callsOnThisThread(const void* state) {
    int count = 0;
    for (const CallFrame* frame = innermostCall; frame != nullptr; frame = frame->outer) {
        if (frame->state == state) ++count;
    }
    return count;
}

}  // namespace

void RedrawNotifier::State::replace(std::shared_ptr<const WakeUp> next) {
    const int own = callsOnThisThread(this);
    std::shared_ptr<const WakeUp> previous;
    {
        std::unique_lock lock(mutex);
        previous = std::exchange(wakeUp, nullptr);
        idle.wait(lock, [&] { return inFlight == own; });
        wakeUp = std::move(next);
    }
    // `previous` (and whatever it captured) is released outside the lock.
}

RedrawNotifier::RedrawNotifier() : state_(std::make_shared<State>()) {}

RedrawNotifier::RedrawNotifier(WakeUp wakeUp) : RedrawNotifier() {
    if (wakeUp) state_->wakeUp = std::make_shared<const WakeUp>(std::move(wakeUp));
}

void RedrawNotifier::operator()() const {
    State& state = *state_;
    std::shared_ptr<const WakeUp> wakeUp;
    {
        std::lock_guard lock(state.mutex);
        if (!state.wakeUp) return;
        wakeUp = state.wakeUp;
        ++state.inFlight;
    }

    // Leaves the call, also when the wake-up throws.
    struct Leave {
        State& state;
        CallFrame frame;
        ~Leave() {
            innermostCall = frame.outer;
            std::lock_guard lock(state.mutex);
            --state.inFlight;
            // A waiter called from within a wake-up waits for a count above 0.
            state.idle.notify_all();
        }
    } leave{state, CallFrame{&state, innermostCall}};
    innermostCall = &leave.frame;

    (*wakeUp)();
}

void RedrawNotifier::attach(WakeUp wakeUp) const {
    state_->replace(wakeUp ? std::make_shared<const WakeUp>(std::move(wakeUp)) : nullptr);
}

void RedrawNotifier::detach() const { state_->replace(nullptr); }

bool RedrawNotifier::attached() const {
    std::lock_guard lock(state_->mutex);
    return state_->wakeUp != nullptr;
}

}  // namespace zundel
