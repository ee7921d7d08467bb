// QelXTimeReport: a timing report that measures one interval at a time, appends a line per
// interval to its text and can show the text. The code that uses the report starts an interval
// (Start, or by filling the start value, the frequency and the running flag itself); End closes
// it.
#pragma once

#include <cstdint>

class QelXTimeReport {
public:
    // Capacity of the report text, terminator included; lines that do not fit are cut.
    static constexpr int32_t kReportSize = 4096;

    // An idle report with an empty text.
    QelXTimeReport() noexcept;

    // Starts an interval now, on the performance counter (milliseconds).
    void Start() noexcept;
    // Closes the interval: formats its length in microseconds with format (one int argument;
    // "TIME=%d micro sec\n" when null), appends the line to the text, restarts the start value,
    // and shows the text in a message box when bShow is set. Returns the microseconds (saturated
    // to 32 bits; 0 for a frequency that is not positive), or -1 when no interval was being
    // measured.
    int32_t End(uint8_t bShow, const char* format);

    // Counter value at the start of the interval.
    int64_t m_llStart;
    // Counter units per second.
    int64_t m_llFrequency;
    // Task information taken by the start (0 in report mode 4); not used by End.
    int32_t m_nTaskInfo;
    // An interval is being measured.
    uint8_t m_bRunning;
    // The report text.
    char m_szReport[kReportSize];

    // Report mode: any value but 4 makes End yield once before closing the interval.
    static int32_t m_ReportMode;
};
