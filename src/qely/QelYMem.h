// QelYMem: how much memory the machine has, for sizing the tile store and the engine's caches.
// The answers come from Linux: the physical memory from sysconf, the available memory from
// /proc/meminfo (MemAvailable). Byte counts given in the signed 32-bit form are clamped to its
// largest value, never wrapped.
#pragma once

#include <cstdint>

class QelYMem {
public:
    QelYMem() = delete;

    // Kept free by the fall-back estimate of the available memory: 100 MiB.
    static constexpr int64_t kReserveBytes = 104857600;

    // The physical memory in bytes, clamped to INT32_MAX.
    static int32_t GetPhysicalMemoryBytes();
    // The physical memory in bytes.
    static uint64_t GetPhysicalMemoryBytesEx();
    // The memory available to programs without swapping (MemAvailable), clamped to INT32_MAX;
    // where the kernel does not report it, the physical memory less kReserveBytes (kReserveBytes
    // for a machine reporting less than that).
    static int32_t GetFreePhysicalMemoryBytes();
    // The same as GetFreePhysicalMemoryBytes.
    static int32_t GetAvailablePhysicalMemoryBytes();
    // The share of the physical memory in use, in percent (from MemTotal and MemAvailable);
    // 50 when the kernel does not report them.
    static int32_t GetMemoryLoad();
    // Not available: -21001.
    static int16_t GetWorkingSetMinBytes();
    // Changes nothing: -21000.
    static int16_t SetWorkingSetBytes(int32_t minimum, int32_t maximum);

    // A byte count in the signed 32-bit form: INT32_MAX for larger counts.
    static int32_t ClampBytes(uint64_t bytes) noexcept {
        return bytes > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(bytes);
    }
    // The value of a "<key>: <n> kB" line of a meminfo text, in bytes; false when absent.
    static bool ParseMemInfo(const char* text, const char* key, uint64_t* bytes) noexcept;
};
