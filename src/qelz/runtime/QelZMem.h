// Static memory services of the base runtime: aligned allocation, the shared 4096-byte temporary
// block for short-lived work areas, and the XOR check code of a memory block.
#pragma once

#include <cstdint>

class QelZSemaphore;

class QelZMem {
public:
    // XOR of the first bytes / 4 little-endian 32-bit words; trailing 1 to 3 bytes are ignored.
    static uint32_t CalcCheckCode(const void* data, int32_t bytes) noexcept;

    // Returns p, valid for size bytes, such that p + (offset mod alignment) is a multiple of
    // alignment (alignment 0 counts as 1). *raw receives the block to give to FreeAligned.
    // Null (and *raw null) when no memory or when the request does not fit 32 bits.
    static void* AllocAligned(void** raw, uint32_t size, uint32_t alignment, uint32_t offset) noexcept;
    static void FreeAligned(void* raw) noexcept;

    // A work area of at least size bytes: the shared 32-byte-aligned 4096-byte block when it is
    // free and large enough, else a heap block. Null when no memory or size is negative.
    static void* AllocTemp(int32_t size) noexcept;
    // Gives a work area back (null is ignored).
    static void FreeTemp(void* p) noexcept;

    // Whether the shared block is handed out now (diagnostics and tests).
    static bool IsTempInUse() noexcept;

    static constexpr int32_t kTempBytes = 4096;
};

// The process's one instance; it has no state.
extern QelZMem theQelZMem;
