#include "qelz/runtime/QelZCPU.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

const char* const kUnknown = "Sorry, it's impossible to check whose name correctly.";

TEST(QelZCPU, NameTable) {
    const struct {
        uint32_t index;
        const char* name;
    } cases[] = {
        {0, "Intel 486DX/486SX/487/DX2/DX2 ODP/486SL/SX2/WBE DX2/DX4/DX4 ODP"},
        {5, "Intel 5th generation architecture MPU whose name is unknown by this function"},
        {21, "Intel 80386DX/SX/Series"},
        {22, kUnknown},
        {47, kUnknown},
        {48, "Cyrix Cx486SLC/Cx486DLC/SRx/DRx/S/DX/DX2/5x86"},
        {54, "Cyrix 6th generation architecture MPU whose name is unknown by this function"},
        {97, "AMD K5  (Model0)"},
        {104, "AMD K6-2(Model8)"},
        {106, "AMD Athlon(Model2)"},
        {143, kUnknown},
        {144, "IDT WinChipC6"},
        {145, "IDT WinChip2"},
        {146, kUnknown},
        {UINT32_MAX, kUnknown},
    };
    for (const auto& c : cases) {
        char out[QelZCPU::kNameBufferSize + 8];
        std::memset(out, 'X', sizeof out);
        EXPECT_EQ(QelZCPU::GetCPUNameString(7, c.index, out), 1);
        EXPECT_STREQ(out, c.name) << c.index;
        EXPECT_LE(std::strlen(out) + 1, size_t(QelZCPU::kNameBufferSize));
        EXPECT_EQ(out[QelZCPU::kNameBufferSize], 'X');  // nothing written beyond the buffer
    }
    EXPECT_EQ(QelZCPU::GetCPUNameString(0, 0, nullptr), 0);
}

TEST(QelZCPU, NativeTypeMapping) {
    const struct {
        uint32_t native, code;
    } cases[] = {{0, 0x06000001}, {4, 0x06000005}, {5, 0},          {0x0101, 0x06000006},
                 {0x0102, 0},     {0x0104, 0x06000008}, {0x010A, 0x0600000D}, {0x010B, 0},
                 {0x010C, 0x0600000E}, {0x0110, 0x0600800F}, {0xFFFFFFFF, 0}};
    for (const auto& c : cases) EXPECT_EQ(QelZCPU::MapNativeCPUType(c.native), c.code) << c.native;
}

TEST(QelZCPU, TypeCacheAndFeatures) {
    EXPECT_EQ(QelZCPU::CheckCPUType(), 0u);  // this platform's processors are not in the table
    EXPECT_EQ(QelZCPU::dwInit.load(), 1);
    EXPECT_EQ(QelZCPU::SetCPUType(0x06000007), 0x06000007u);
    EXPECT_EQ(QelZCPU::GetCPUType(), 0x06000007u);  // the cached code
    EXPECT_EQ(QelZCPU::CheckCPUType(), 0u);          // identified afresh
    EXPECT_EQ(QelZCPU::GetCPUType(), 0u);

    using Check = void (*)(_TRI_STATE*);
    for (Check check : {QelZCPU::CheckEnableSSE2, QelZCPU::CheckEnableSSE3, QelZCPU::CheckEnableSSSE3,
                        QelZCPU::CheckEnableSSE41, QelZCPU::CheckEnableSSE42,
                        QelZCPU::CheckEnableSSE4a, QelZCPU::CheckEnableSSE5}) {
        _TRI_STATE s = TRI_STATE_TRUE;
        check(&s);
        EXPECT_EQ(s, TRI_STATE_FALSE);
        check(nullptr);
    }
    EXPECT_EQ(QelZCPU::m_EnableSSE2, TRI_STATE_UNKNOWN);
    uint8_t apic = 9, cpus = 9;
    EXPECT_EQ(QelZCPU::GetHTTInfo(&apic, &cpus), 0);
    EXPECT_EQ(apic, 9);
    EXPECT_EQ(cpus, 9);
    EXPECT_EQ(QelZCPU::GetCPUExtended(), 0);
}

}  // namespace
