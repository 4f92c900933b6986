// The clock that the link, the demo receiver and the loop share. One
// implementation per platform (src/posix/reloj.cpp, src/win32/reloj.cpp).
#ifndef KELVANE_RELOJ_H
#define KELVANE_RELOJ_H

#include <cstdint>

// Milliseconds from some fixed point, for spacing out retries and timing
// waits; wraps, so only differences of two readings mean anything.
uint32_t RelojMs();

// Sleeps ms milliseconds, the whole of them even when a signal comes.
void DelayMs(int ms);

#endif
