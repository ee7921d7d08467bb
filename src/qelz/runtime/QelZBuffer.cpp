#include "qelz/runtime/QelZBuffer.h"

#include "qelz/runtime/QelZDebug.h"

QelZBufferTally g_QelZBufferAllocatedMemoryBytes;

uint32_t QelZBufferAligned_GetDefAlignment() noexcept { return 1; }

uint32_t QelZBufferAligned_GetDefAlignOffset() noexcept { return 0; }

void QelZBufferAligned_ReportForeignData() noexcept {
    QelZDebug::Assert(0, "QelZ/QelZBuffer", 903,
                      "QelZBufferAligned::DeleteFunc() : ここが呼ばれることはありません。", 0);
}
