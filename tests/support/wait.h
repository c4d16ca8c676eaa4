// Waiting for a condition in the tests and the benchmark: look again and
// again until what is seen is what the test wants, or a deadline passes, and
// keep the last look so that a failure can say what was seen instead.
#ifndef QUELLSPAN_TESTS_SUPPORT_WAIT_H
#define QUELLSPAN_TESTS_SUPPORT_WAIT_H

#include <chrono>
#include <thread>
#include <utility>

namespace harness {

using Millis = std::chrono::milliseconds;

// How long a condition that a running program brings about may take on a
// busy machine (two cores, both kept busy by other processes besides the
// test): generous bounds, not speed targets; a condition met sooner ends
// the wait at once.
constexpr Millis kConditionLimit{20000};

// Pause between two looks.
constexpr Millis kPollPause{20};

// What the last look saw, and whether it was what the wait was for.
template <class T>
struct Polled {
    T last{};
    bool held = false;
    explicit operator bool() const { return held; }
};

// Looks with look() until wanted(seen) holds or timeout has passed; looks at
// least once, and once more at the deadline, so that a machine that stalled
// through the whole wait still gets its look. Returns the last look.
template <class Look, class Wanted>
auto PollUntil(Millis timeout, Look&& look, Wanted&& wanted, Millis pause = kPollPause) -> Polled<decltype(look())>
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Polled<decltype(look())> seen;
    for (;;) {
        const bool late = std::chrono::steady_clock::now() >= deadline;
        seen.last = look();
        seen.held = wanted(static_cast<const decltype(seen.last)&>(seen.last));
        if (seen.held || late)
            return seen;
        std::this_thread::sleep_for(pause);
    }
}

// Waits until done() is true; false if it is still false at the deadline.
template <class Done>
bool WaitUntil(Millis timeout, Done&& done, Millis pause = kPollPause)
{
    return PollUntil(timeout, std::forward<Done>(done), [](bool b) { return b; }, pause).held;
}

}  // namespace harness

#endif
