// Services of the platform's compatibility layer that the base library calls: the millisecond
// performance counter, the compatibility sleep and the message box. The compatibility layer's
// own functions are written over these, so both share one counter start and one message-box
// procedure.
#pragma once

#include <cstdint>

// The performance counter: milliseconds since the first call of this function, modulo 2^32 (the
// counter's low 32 bits; its high part is 0). Returns false and writes nothing when the platform
// has no timing service (a monotonic clock is always present here).
bool HostPerformanceCounter(int64_t* counter);
// The counter's units per second.
constexpr int64_t kHostPerformanceFrequency = 1000;

// The compatibility sleep: waits until ms / 16 ticks (1/60 s) have passed, so a value below 16
// returns at once.
void HostCompatSleep(uint32_t ms);

// The procedure that shows a modal message box and returns the button code.
using HostMessageBoxProc = int (*)(const char* text, unsigned int type, unsigned int help,
                                   bool (*filter)(void*), void* data);
// Installs the procedure (null removes it); returns the previous one.
HostMessageBoxProc HostSetMessageBoxProc(HostMessageBoxProc proc);
// Shows the text through the installed procedure and returns its button code; 2 (cancel) when
// no procedure is installed.
int HostMessageBox(const char* text, unsigned int type, unsigned int help, bool (*filter)(void*),
                   void* data);
