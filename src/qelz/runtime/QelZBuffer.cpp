#include "qelz/runtime/QelZBuffer.h"

QelZBufferTally g_QelZBufferAllocatedMemoryBytes;

uint32_t QelZBufferAligned_GetDefAlignment() noexcept { return 1; }

uint32_t QelZBufferAligned_GetDefAlignOffset() noexcept { return 0; }

void QelZBufferAligned_ReportForeignData() noexcept {
    // Reported through the assertion facility once it is available.
}
