// The redraw request from the status board to the window.
//
// The window plugs in its wake-up call (for example glfwPostEmptyEvent or a
// PostMessageW to its own window) and detaches it before the native window and
// the toolkit go away. Copies of a notifier share one state, so the board's
// copy goes silent when the window detaches through its own copy.
#pragma once

#include <functional>
#include <memory>

namespace zundel {

class RedrawNotifier {
public:
    // Asks the toolkit for a new frame. It must be cheap, must not throw and
    // must not wait for the GUI thread (post a message, never send one).
    using WakeUp = std::function<void()>;

    // A notifier with no wake-up yet: calling it does nothing.
    RedrawNotifier();
    explicit RedrawNotifier(WakeUp wakeUp);

    // Copies share the state (shallow constness, like a shared pointer).
    RedrawNotifier(const RedrawNotifier&) = default;
    RedrawNotifier& operator=(const RedrawNotifier&) = default;

    // Calls the wake-up on the calling thread if one is attached, otherwise
    // does nothing. Any thread, any number of times, also after detach. Calls
    // from several threads may run the wake-up at the same time.
    void operator()() const;

    // Replaces the wake-up. Calls of the previous one that are in flight on
    // other threads have ended when this returns; calls made while it waits
    // for them are dropped.
    void attach(WakeUp wakeUp) const;

    // Removes the wake-up. When this returns, no other thread is inside the
    // wake-up any more and no later call reaches it, so the window may destroy
    // whatever the wake-up uses. Called from within the wake-up itself, it
    // waits only for the other threads.
    void detach() const;

    bool attached() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zundel
