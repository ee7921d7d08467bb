// The trace ring and the assertion log of QelZDebug.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZDebugAssertLogElem.h"
#include "qelz/runtime/QelZListSorted.h"
#include "qelz/runtime/QelZStringEx2.h"

QelZBlockSemaphore QelZDebug::s_sem4TraceR;

namespace {

const char kInconsistent[] = "QelZDebug::GetTraceLog() 内部で矛盾が発生しています。\r\n";
const char kGetBufferFailed[] =
    "QelZDebug::GetTraceLog() 内部で GetBuffer() が失敗しています。\r\n";
const char kAssertLogHeader[] = "Source Pathname(LineNo) : [AssertCount] Assert Message";

// Set when the ring or the log has been destroyed at the end of the process: traces and reads
// that come later (from other static destructors) find nothing instead of a destroyed object.
std::atomic<bool> g_bRingGone{false};
std::atomic<bool> g_bAssertLogGone{false};

int64_t CountLineFeeds(const char* p, int32_t n) {
    int64_t count = 0;
    for (const char* end = p + n; (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))));
         ++p)
        ++count;
    return count;
}

// 32-bit FNV-1a of a text, the upper half of an assertion record's key.
uint32_t TextHash(const char* p) {
    uint32_t h = 2166136261u;
    for (; *p; ++p) h = (h ^ uint8_t(*p)) * 16777619u;
    return h;
}

bool SameText(const QelZStringEx2& s, const char* text) {
    auto ref = s.LockForReference();
    return ref && std::strcmp(ref->GetData(), text) == 0;
}

}  // namespace

// The ring: created on first use, destroyed with the process's statics.
struct QelZDebug::TraceRing {
    // The last kTraceRingSize messages; no storage until the first TraceR.
    QelZBuffer<QelZStringEx2> s_LogArray;
    // The slot the next TraceR writes (the oldest message once the ring is full).
    int32_t s_nNext = 0;

    static TraceRing& Get() {
        static TraceRing s_ring;
        return s_ring;
    }
    ~TraceRing() {
        QelZStBlock<QelZBlockSemaphore> lock(&s_sem4TraceR);
        g_bRingGone.store(true);
        s_LogArray.DeleteFunc();
        s_nNext = 0;
    }
};

// The assertion log: its records are deleted with it.
struct QelZDebug::AssertLog {
    QelZListSorted<QelZList, QelZDebugAssertLogElem, unsigned long long> s_AssertList;

    static AssertLog& Get() {
        static AssertLog s_log;
        return s_log;
    }
    void DeleteAll() {
        while (QelZDebugAssertLogElem* e = s_AssertList.Del(0)) delete e;
    }
    ~AssertLog() {
        QelZStBlock<QelZBlockSemaphore> lock(&s_sem4Assert);
        g_bAssertLogGone.store(true);
        DeleteAll();
    }
};

void QelZDebug::TraceR(const char* format, ...) {
    char text[kTraceBufferSize];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    if (n < 0) text[0] = '\0';

    QelZStBlock<QelZBlockSemaphore> lock(&s_sem4TraceR);
    if (g_bRingGone.load()) return;
    try {
        TraceRing& ring = TraceRing::Get();
        if (!ring.s_LogArray.GetData() && !ring.s_LogArray.New(kTraceRingSize)) return;
        if (ring.s_nNext >= ring.s_LogArray.GetCount()) ring.s_nNext = 0;
        // The slot's element is reused when nothing else shares it.
        ring.s_LogArray[ring.s_nNext] = text;
        ++ring.s_nNext;
    } catch (const std::bad_alloc&) {
        // A diagnostic never fails its caller: the message is dropped.
    }
}

int32_t QelZDebug::GetTraceLog(QelZStringEx2* dest) {
    if (!dest) return 0;
    QelZStBlock<QelZBlockSemaphore> lock(&s_sem4TraceR);
    dest->Empty();
    if (g_bRingGone.load()) return 0;
    TraceRing& ring = TraceRing::Get();
    const QelZStringEx2* slots = ring.s_LogArray.GetData();
    const int32_t size = ring.s_LogArray.GetCount();
    if (!slots || size <= 0) return 0;
    const int32_t start = ring.s_nNext >= size ? 0 : ring.s_nNext;

    // Measure first, so the text is built in one buffer of its final size.
    int32_t count = 0;
    int64_t textBytes = 0, lineFeeds = 0;
    for (int32_t i = 0; i < size; ++i) {
        auto ref = slots[(start + i) % size].LockForReference();
        const QelZStringEx2Element* e = ref;
        if (!e || e->GetLength() <= 0) continue;
        ++count;
        textBytes += e->GetLength();
        lineFeeds += CountLineFeeds(e->GetData(), e->GetLength());
    }
    if (count == 0) return 0;

    // Copies every message, line feeds as CR LF when crlf is set; returns the bytes written.
    auto collect = [&](char* out, bool crlf) {
        int64_t pos = 0;
        for (int32_t i = 0; i < size; ++i) {
            auto ref = slots[(start + i) % size].LockForReference();
            const QelZStringEx2Element* e = ref;
            if (!e || e->GetLength() <= 0) continue;
            const char* p = e->GetData();
            const int32_t len = e->GetLength();
            if (!crlf) {
                std::memcpy(out + pos, p, size_t(len));
                pos += len;
                continue;
            }
            for (int32_t j = 0; j < len; ++j) {
                if (p[j] == '\n') out[pos++] = '\r';
                out[pos++] = p[j];
            }
        }
        out[pos] = '\0';
        return pos;
    };

    const int64_t expected = textBytes + lineFeeds;
    char* out = expected < INT32_MAX ? dest->GetBuffer(int(expected)) : nullptr;
    if (out) {
        collect(out, true);
        dest->ReleaseBuffer(-1);
        if (dest->GetLength() != expected) *dest += kInconsistent;
    } else {
        // No buffer for the converted text: the text as collected, then the notice.
        char* raw = textBytes < INT32_MAX ? dest->GetBuffer(int(textBytes)) : nullptr;
        if (raw) {
            collect(raw, false);
            dest->ReleaseBuffer(-1);
        }
        *dest += kGetBufferFailed;
    }
    return count;
}

int32_t QelZDebug::GetAssertLog(QelZStringEx2* dest, const char* lineEnd) {
    if (!dest) return 0;
    if (!lineEnd) lineEnd = "";
    QelZStBlock<QelZBlockSemaphore> lock(&s_sem4Assert);
    if (g_bAssertLogGone.load()) {
        dest->Empty();
        return 0;
    }
    const auto& list = AssertLog::Get().s_AssertList;
    const int32_t n = list.GetNum();
    if (n == 0) {
        dest->Empty();
        return 0;
    }
    *dest = kAssertLogHeader;
    *dest += lineEnd;
    for (int32_t i = 0; i < n; ++i) {
        const QelZDebugAssertLogElem* e = list.Get(i);
        if (!e) continue;
        // "<path>(<line>) : [<count>] <message><line end>", built without a length limit.
        char middle[64];
        std::snprintf(middle, sizeof middle, "(%d) : [%d] ", int(e->m_nLine), int(e->m_nCount));
        *dest += e->m_SourcePath;
        *dest += middle;
        *dest += e->m_Message;
        *dest += lineEnd;
    }
    return n;
}

void QelZDebug::AddAssertLogForTest(const char* file, int32_t line, const char* msg) {
    if (!file) file = "";
    if (!msg) msg = "";
    QelZStBlock<QelZBlockSemaphore> lock(&s_sem4Assert);
    if (g_bAssertLogGone.load()) return;
    auto& list = AssertLog::Get().s_AssertList;
    const uint64_t key = (uint64_t(TextHash(file)) << 32) | uint32_t(line);
    for (int32_t i = 0; i < list.GetNum(); ++i) {
        QelZDebugAssertLogElem* e = list.Get(i);
        if (e->GetKey() == key && e->m_nLine == line && SameText(e->m_SourcePath, file)) {
            ++e->m_nCount;
            return;
        }
    }
    list.InsSorted(new QelZDebugAssertLogElem(file, line, msg, key), key);
}

void QelZDebug::ResetTraceRingAndAssertLog() {
    {
        QelZStBlock<QelZBlockSemaphore> lock(&s_sem4TraceR);
        if (!g_bRingGone.load()) {
            TraceRing& ring = TraceRing::Get();
            ring.s_LogArray.DeleteFunc();
            ring.s_nNext = 0;
        }
    }
    QelZStBlock<QelZBlockSemaphore> lock(&s_sem4Assert);
    if (!g_bAssertLogGone.load()) AssertLog::Get().DeleteAll();
}
