// Failed assertions and debug traces of the whole system. QelZDebug has static members only.
//
// A failed assertion writes "<file>(<line>) : Assert Failed.\n" as a trace, calls the debugger hook
// and returns: execution always continues. A trace goes to the installed trace function or, when
// none is installed, to the debug file "QelZDebugLog.txt" in the current folder (opened for
// appending, with a dated opening line), and is echoed to standard output. While collapsing is on,
// a text equal to the previous one is written to the file as a single "." and the run is closed by
// "(xN)\n" with the total number of occurrences when a different text follows.
//
// Lock order: the assertion lock (recursive) before the debug file's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "qelz/runtime/QelZSemaphore.h"

class QelZStringEx2;

class QelZDebug {
public:
    using TraceFunc = void (*)(const char* text);

    static constexpr int kTraceBufferSize = 32768;   // longer formatted traces are cut
    static constexpr int kPathNameSize = 512;
    static constexpr int kEchoLineLimit = 500;       // a longer line is not echoed
    static constexpr int kFlushIntervalSeconds = 10;

    QelZDebug() = delete;

    // Reports a failed assertion when cond is 0. The message and the flag are not written.
    static void Assert(int32_t cond, const char* file, int32_t line, const char* msg,
                       uint8_t flag);
    // Reports a negative status as a failed assertion; 0 and positive statuses pass.
    static void VerifyErr(int32_t status, const char* file, int32_t line, uint8_t flag);

    // Formats (at most kTraceBufferSize-1 bytes) and sends the text to the sink, then echoes it.
    static void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // With a trace function installed, calls it with a null text; else FlushDebugFile.
    static void TraceFlush();
    // Installs the trace sink; null sends traces to the debug file again.
    static void SetTraceFunc(TraceFunc func);
    // Flushes as TraceFlush does, then turns the collapsing of repeated texts on or off.
    static void SetTraceShrink(uint8_t shrink);

    // The debug file. WriteDebugFile opens it on first use.
    static void OpenDebugFile();
    static void WriteDebugFile(const char* text);
    // Puts written text on disk by closing and reopening the file, when something was written.
    static void FlushDebugFile();
    // Writes the dated closing line and closes the file.
    static void CloseDebugFile();
    // Closes the file if open (without a closing line) and removes it. Returns 0 on success,
    // -1 when it could not be removed.
    static int DeleteFile();
    // The debug file's path once it has been opened ("" before).
    static const char* GetPathName() { return m_path_name; }

    // Copies path into dest (kPathNameSize bytes): at most kPathNameSize-1 bytes, always
    // terminated. Paths are not made absolute on this platform.
    static void GetAbsolutePathName(char* dest, const char* path);

    // Memory checking of other platforms: no effect here.
    static void SetCheckMemory(uint8_t flag);
    static void CheckMemory();
    static void SetBreakAlloc(int32_t allocNumber);

    // --- Trace ring and assertion log: kept in memory, written nowhere until read -------------
    static constexpr int32_t kTraceRingSize = 4096;

    // Stores the formatted text (at most kTraceBufferSize-1 bytes) in the next slot of the ring
    // of the last kTraceRingSize messages; nothing goes to the debug file or standard output.
    // The ring's storage is made by the first call. Never throws: a text that cannot be stored
    // is dropped.
    static void TraceR(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Replaces *dest by the ring's non-empty messages, oldest first, each line feed written as
    // carriage return and line feed; returns their number (0 with a null dest).
    static int32_t GetTraceLog(QelZStringEx2* dest);
    // Replaces *dest by the assertion report: empty when the log is empty, else the header
    // "Source Pathname(LineNo) : [AssertCount] Assert Message" and one line
    // "<path>(<line>) : [<count>] <message>" per record, each followed by lineEnd (null: none).
    // Returns the number of records. Failed assertions add no records.
    static int32_t GetAssertLog(QelZStringEx2* dest, const char* lineEnd);
    // Tests only: counts a failure at a location in the assertion log, adding its record when
    // it is new.
    static void AddAssertLogForTest(const char* file, int32_t line, const char* msg);

    // Returns the facility to its start state for tests: closes the file without a closing line,
    // forgets its path, clears the repeat and written state, removes the trace function, turns
    // collapsing on, and empties the trace ring (freeing its storage) and the assertion log.
    static void ResetForTest();

private:
    static void OpenDebugFileLocked();
    static void WriteDatedLine(const char* format);
    static void EchoToStdout(const char* text);

    static std::atomic<uint8_t> m_bShrink;
    static std::atomic<TraceFunc> m_trace_func;
    static FILE* m_fp;
    static char m_path_name[kPathNameSize];
    static uint8_t m_bWritten;
    static int32_t m_TimeWritten;
    static QelZSemaphore s_sem;
    static QelZBlockSemaphore s_sem4Assert;

    struct TraceRing;
    struct AssertLog;
    // Guards the trace ring (its storage and next slot).
    static QelZBlockSemaphore s_sem4TraceR;
    static void ResetTraceRingAndAssertLog();
};

// Reports a failed assertion with the caller's file and line.
#define QELZ_ASSERT(cond, msg) \
    QelZDebug::Assert((cond) ? 1 : 0, __FILE__, __LINE__, (msg), 0)
// Reports a negative status with the caller's file and line.
#define QELZ_VERIFY_ERR(status) QelZDebug::VerifyErr((status), __FILE__, __LINE__, 0)
