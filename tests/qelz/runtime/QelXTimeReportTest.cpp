#include "qelz/runtime/QelXTimeReport.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/HostCompat.h"

namespace {

std::string g_shown;
int ShowProc(const char* text, unsigned int, unsigned int, bool (*)(void*), void*) {
    g_shown = text;
    return 1;
}

TEST(QelXTimeReport, EndWithoutAnIntervalReportsMinusOne) {
    QelXTimeReport r;
    EXPECT_EQ(r.End(0, nullptr), -1);
    EXPECT_STREQ(r.m_szReport, "");
}

TEST(QelXTimeReport, EndMeasuresAppendsAndRestarts) {
    QelXTimeReport r;
    r.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int32_t us = r.End(0, nullptr);
    EXPECT_GE(us, 15000);
    EXPECT_LT(us, 5000000);
    EXPECT_EQ(r.m_bRunning, 0);
    EXPECT_EQ(std::string(r.m_szReport), "TIME=" + std::to_string(us) + " micro sec\n");
    EXPECT_EQ(r.End(0, nullptr), -1);  // closed

    r.m_bRunning = 1;  // the user restarts from the stored start
    const int32_t second = r.End(0, "[%d]");
    EXPECT_GE(second, 0);
    EXPECT_EQ(std::string(r.m_szReport),
              "TIME=" + std::to_string(us) + " micro sec\n[" + std::to_string(second) + "]");
}

TEST(QelXTimeReport, HostileFieldsNeitherOverflowNorDivideByZero) {
    QelXTimeReport r;
    r.Start();
    r.m_llFrequency = 0;
    EXPECT_EQ(r.End(0, "%d"), 0);
    r.m_bRunning = 1;
    r.m_llStart = INT64_MIN;  // an absurd start: the length saturates
    r.m_llFrequency = 1;
    EXPECT_EQ(r.End(0, nullptr), INT32_MAX);
    r.m_bRunning = 1;
    r.m_llStart = INT64_MAX;
    EXPECT_EQ(r.End(0, nullptr), INT32_MIN);
}

TEST(QelXTimeReport, TextIsCutWhenFullAndShownOnRequest) {
    QelXTimeReport r;
    for (int i = 0; i < 1000; ++i) {
        r.Start();
        r.End(0, "0123456789%d\n");
    }
    EXPECT_EQ(std::strlen(r.m_szReport), size_t(QelXTimeReport::kReportSize - 1));

    HostMessageBoxProc previous = HostSetMessageBoxProc(ShowProc);
    const int32_t savedMode = QelXTimeReport::m_ReportMode;
    QelXTimeReport::m_ReportMode = 0;  // yields once before closing
    QelXTimeReport s;
    s.Start();
    s.End(1, "shown %d");
    EXPECT_EQ(g_shown.rfind("shown ", 0), 0u);
    EXPECT_EQ(g_shown, std::string(s.m_szReport));
    QelXTimeReport::m_ReportMode = savedMode;
    HostSetMessageBoxProc(previous);
}

}  // namespace
