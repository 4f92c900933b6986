// The clock on Windows: the tick count since the system started.
#include "reloj.h"

#include <windows.h>

uint32_t RelojMs() {
    return static_cast<uint32_t>(GetTickCount());
}

void DelayMs(int ms) {
    Sleep(static_cast<DWORD>(ms));
}
