// Time and bounded polling for tests.
//
// Every wait in the support library has a deadline; these are the pieces it
// is built from, public so tests can poll their own conditions the same way.
#ifndef KELVANE_TS_WAIT_H
#define KELVANE_TS_WAIT_H

#include <cstdint>
#include <functional>

namespace ts {

// Milliseconds on the monotonic clock (unaffected by changes of the wall clock).
int64_t now_ms();

// Sleeps ms milliseconds, resuming after signals.
void sleep_ms(int ms);

// Calls cond every step_ms until it returns true or timeout_ms has passed.
// Returns the last result of cond, which is always called at least once and
// once more right at the deadline, so a condition that turns true late still
// counts.
bool wait_until(const std::function<bool()>& cond, int timeout_ms, int step_ms = 10);

// How long a test waits for the program's answer to a click, a key or a
// signal: a bound, not a pause, so a loaded 2-core machine still passes and
// a program that never answers still fails.
constexpr int kAnswerMs = 10000;

} // namespace ts

#endif
