#include "qely/QelYMem.h"

#include <unistd.h>

#include <gtest/gtest.h>

TEST(QelYMem, PhysicalMemoryFromTheSystemClampedInTheShortForm) {
    const uint64_t physical = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(QelYMem::GetPhysicalMemoryBytesEx(), physical);
    // A machine of 2 GiB or more reports the largest value, never a wrapped one.
    EXPECT_EQ(QelYMem::GetPhysicalMemoryBytes(), physical > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(physical));
    EXPECT_EQ(QelYMem::ClampBytes(4294967296ull), INT32_MAX);
    EXPECT_EQ(QelYMem::ClampBytes(2147483648ull), INT32_MAX);
    EXPECT_EQ(QelYMem::ClampBytes(2147483647ull), INT32_MAX);
    EXPECT_EQ(QelYMem::ClampBytes(1073741824ull), 1073741824);
}

TEST(QelYMem, AvailableMemoryAndLoadComeFromMeminfo) {
    const int32_t available = QelYMem::GetFreePhysicalMemoryBytes();
    EXPECT_GT(available, 0);
    EXPECT_LE(uint64_t(available), QelYMem::GetPhysicalMemoryBytesEx());
    const int32_t again = QelYMem::GetAvailablePhysicalMemoryBytes();
    EXPECT_GT(again, 0);
    const int32_t load = QelYMem::GetMemoryLoad();
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
    EXPECT_EQ(QelYMem::GetWorkingSetMinBytes(), -21001);
    EXPECT_EQ(QelYMem::SetWorkingSetBytes(1, 2), -21000);
}

TEST(QelYMem, MeminfoLinesAreParsedStrictly) {
    const char* text =
        "MemTotal:       16303716 kB\n"
        "MemFree:         1234 kB\n"
        "MemAvailableX:   99 kB\n"
        "MemAvailable:    8000000 kB\n"
        "HugePages_Total:       7\n"
        "Broken:      kB\n"
        "Huge:        99999999999999999999 kB\n";
    uint64_t v = 0;
    ASSERT_TRUE(QelYMem::ParseMemInfo(text, "MemTotal", &v));
    EXPECT_EQ(v, 16303716ull * 1024);
    ASSERT_TRUE(QelYMem::ParseMemInfo(text, "MemAvailable", &v));
    EXPECT_EQ(v, 8000000ull * 1024);
    ASSERT_TRUE(QelYMem::ParseMemInfo(text, "HugePages_Total", &v));
    EXPECT_EQ(v, 7u);
    EXPECT_FALSE(QelYMem::ParseMemInfo(text, "Broken", &v));
    EXPECT_FALSE(QelYMem::ParseMemInfo(text, "Huge", &v));
    EXPECT_FALSE(QelYMem::ParseMemInfo(text, "SwapTotal", &v));
    EXPECT_FALSE(QelYMem::ParseMemInfo(text, "Mem", &v));
    EXPECT_FALSE(QelYMem::ParseMemInfo(nullptr, "MemTotal", &v));
}
