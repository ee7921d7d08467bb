#include "qelz/runtime/QelZDebug.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

#include "host/HostThread.h"

std::atomic<uint8_t> QelZDebug::m_bShrink{1};
std::atomic<QelZDebug::TraceFunc> QelZDebug::m_trace_func{nullptr};
FILE* QelZDebug::m_fp = nullptr;
char QelZDebug::m_path_name[QelZDebug::kPathNameSize] = "";
uint8_t QelZDebug::m_bWritten = 0;
int32_t QelZDebug::m_TimeWritten = 0;
QelZSemaphore QelZDebug::s_sem;
QelZBlockSemaphore QelZDebug::s_sem4Assert;

namespace {

const char kDebugFileName[] = "QelZDebugLog.txt";
const char kEchoRefusedNotice[] =
    "トレース文字列が 500 文字以上なので、デバッガに TRACE をさせませんでした。"
    "デバッグログファイルで確認してください。";

// The repeat state of the collapsing (guarded by s_sem): the last text written and how many
// repeats of it were written as dots and not yet counted.
char prev_str[1024] = "";
int32_t same_str_cnt = 0;

int32_t NowSeconds() { return int32_t(std::time(nullptr)); }

void CopyBounded(char* dest, size_t size, const char* src) {
    const size_t n = strnlen(src, size - 1);
    std::memcpy(dest, src, n);
    dest[n] = '\0';
}

// Writes the "(xN)" line that closes a run of repeated texts, if one is open.
void WritePendingRepeatCount(FILE* fp) {
    if (same_str_cnt > 0) {
        std::fprintf(fp, "(x%d)\n", int(same_str_cnt + 1));
        same_str_cnt = 0;
    }
}

void ClearRepeatState() {
    prev_str[0] = '\0';
    same_str_cnt = 0;
}

}  // namespace

void QelZDebug::Assert(int32_t cond, const char* file, int32_t line, const char* /*msg*/,
                       uint8_t /*flag*/) {
    if (cond) return;
    // Calls the debugger hook on every failed assertion; nothing turns it off.
    static const uint8_t bDoAssert = 1;
    // Recursive, so an assertion raised while reporting another on the same thread goes through.
    QelZStBlock<QelZBlockSemaphore> lock(&s_sem4Assert);
    Trace("%s(%d) : Assert Failed.\n", file ? file : "(null)", int(line));
    if (bDoAssert) HostDebugger();
}

void QelZDebug::VerifyErr(int32_t status, const char* file, int32_t line, uint8_t flag) {
    if (status >= 0) return;
    QelZStBlock<QelZBlockSemaphore> lock(&s_sem4Assert);
    char text[64];
    std::snprintf(text, sizeof text, "Verify Error Failed.(ret=%d)", int(status));
    Assert(0, file, line, text, flag);
}

void QelZDebug::Trace(const char* format, ...) {
    char text[kTraceBufferSize];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    if (n < 0) text[0] = '\0';

    if (TraceFunc func = m_trace_func.load(std::memory_order_acquire))
        func(text);
    else
        WriteDebugFile(text);
    EchoToStdout(text);
}

void QelZDebug::EchoToStdout(const char* text) {
    if (std::strlen(text) < size_t(kEchoLineLimit)) {
        std::fputs(text, stdout);
        return;
    }
    // Line by line; a line too long for the debugger's output stops the echo with a notice.
    for (const char* piece = text;;) {
        const char* lf = std::strchr(piece, '\n');
        const size_t len = lf ? size_t(lf - piece) : std::strlen(piece);
        if (len >= size_t(kEchoLineLimit)) {
            std::fputs(kEchoRefusedNotice, stdout);
            std::fputc('\n', stdout);
            return;
        }
        std::fwrite(piece, 1, len, stdout);
        if (!lf) return;
        std::fputc('\n', stdout);
        piece = lf + 1;
    }
}

void QelZDebug::TraceFlush() {
    if (TraceFunc func = m_trace_func.load(std::memory_order_acquire))
        func(nullptr);
    else
        FlushDebugFile();
}

void QelZDebug::SetTraceFunc(TraceFunc func) { m_trace_func.store(func, std::memory_order_release); }

void QelZDebug::SetTraceShrink(uint8_t shrink) {
    TraceFlush();
    m_bShrink.store(shrink, std::memory_order_relaxed);
}

// Writes a line carrying the current local date and time (six %d fields). Under s_sem.
void QelZDebug::WriteDatedLine(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    std::fprintf(m_fp, format, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                 t.tm_sec);
}

// Opens the debug file unless it is open. Under s_sem.
void QelZDebug::OpenDebugFileLocked() {
    if (m_fp) return;
    CopyBounded(m_path_name, sizeof m_path_name, kDebugFileName);
    m_fp = std::fopen(m_path_name, "a");
    if (!m_fp) return;
    WriteDatedLine("--- Open Debug File %04d/%02d/%02d %02d:%02d:%02d ---\n");
    m_bWritten = 1;
    m_TimeWritten = NowSeconds();
}

void QelZDebug::OpenDebugFile() {
    QelZStBlock<QelZSemaphore> lock(&s_sem);
    OpenDebugFileLocked();
}

void QelZDebug::WriteDebugFile(const char* text) {
    s_sem.LockFast();
    OpenDebugFileLocked();
    if (!m_fp || !text || !*text) {
        s_sem.Unlock();
        return;
    }
    if (m_bShrink.load(std::memory_order_relaxed)) {
        if (std::strcmp(text, prev_str) != 0) {
            WritePendingRepeatCount(m_fp);
            std::fputs(text, m_fp);
            CopyBounded(prev_str, sizeof prev_str, text);
        } else {
            std::fputc('.', m_fp);
            ++same_str_cnt;
        }
    } else {
        // A run collapsed before collapsing was turned off gets its count here, so that the
        // count is never attached to a later, different text.
        WritePendingRepeatCount(m_fp);
        std::fputs(text, m_fp);
        prev_str[0] = '\0';
    }
    const int32_t now = NowSeconds();
    m_bWritten = 1;
    const bool due = int64_t(now) - int64_t(m_TimeWritten) > kFlushIntervalSeconds;
    s_sem.Unlock();
    if (due) FlushDebugFile();
}

void QelZDebug::FlushDebugFile() {
    QelZStBlock<QelZSemaphore> lock(&s_sem);
    if (!m_fp || !m_bWritten) return;
    std::fclose(m_fp);
    // Reopened without an opening line; when this fails the next write opens it with one.
    m_fp = std::fopen(m_path_name, "a");
    m_bWritten = 0;
    m_TimeWritten = NowSeconds();
}

void QelZDebug::CloseDebugFile() {
    QelZStBlock<QelZSemaphore> lock(&s_sem);
    if (!m_fp) return;
    // The file ends with complete runs: the next opening starts a fresh comparison.
    WritePendingRepeatCount(m_fp);
    ClearRepeatState();
    WriteDatedLine("--- Close Debug File %04d/%02d/%02d %02d:%02d:%02d ---\n");
    std::fclose(m_fp);
    m_fp = nullptr;
    m_bWritten = 0;
}

int QelZDebug::DeleteFile() {
    QelZStBlock<QelZSemaphore> lock(&s_sem);
    if (m_fp) {
        std::fclose(m_fp);
        m_fp = nullptr;
    }
    m_bWritten = 0;
    // The previous text went with the file: a repeat of it is written in full to the next file.
    ClearRepeatState();
    return std::remove(m_path_name) == 0 ? 0 : -1;
}

void QelZDebug::GetAbsolutePathName(char* dest, const char* path) {
    if (!dest) return;
    CopyBounded(dest, kPathNameSize, path ? path : "");
}

void QelZDebug::SetCheckMemory(uint8_t /*flag*/) {}
void QelZDebug::CheckMemory() {}
void QelZDebug::SetBreakAlloc(int32_t /*allocNumber*/) {}

void QelZDebug::ResetForTest() {
    {
        QelZStBlock<QelZSemaphore> lock(&s_sem);
        if (m_fp) std::fclose(m_fp);
        m_fp = nullptr;
        m_path_name[0] = '\0';
        m_bWritten = 0;
        m_TimeWritten = 0;
        ClearRepeatState();
    }
    m_trace_func.store(nullptr, std::memory_order_release);
    m_bShrink.store(1, std::memory_order_relaxed);
    ResetTraceRingAndAssertLog();
}
