// Task identity, processor yield, tick count and the debugger hook: the few operating-system
// services that the base runtime's locks, threads and assertions call. Every caller uses these.
#pragma once

#include <cstdint>

// Opaque task identity. A value is unique to one thread for the life of the process and is
// never null for a running thread.
struct OpaqueMPTaskID;
using HostTaskID = OpaqueMPTaskID*;

// The id of the calling thread.
HostTaskID HostCurrentTaskID();

// Gives the processor to another runnable thread once (never sleeps for a time).
void HostYield();

// Ticks of 1/60 second from the monotonic clock since an arbitrary start.
uint32_t HostTickCount();

// True when a debugger (tracer) is attached to the process.
bool HostDebuggerAttached();

// The debugger hook of failed assertions: stops in the debugger when one is attached,
// otherwise does nothing and returns.
void HostDebugger();
