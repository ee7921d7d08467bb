#include "qelz/runtime/QelZCPU.h"

#include <cstring>

std::atomic<int32_t> QelZCPU::dwInit{0};
std::atomic<uint32_t> QelZCPU::dwCPUType{0};

namespace {

struct NativeType {
    uint32_t native;
    uint32_t code;
};
constexpr NativeType kNativeTypes[] = {
    {0x0000, 0x06000001}, {0x0001, 0x06000002}, {0x0002, 0x06000003}, {0x0003, 0x06000004},
    {0x0004, 0x06000005}, {0x0101, 0x06000006}, {0x0103, 0x06000007}, {0x0104, 0x06000008},
    {0x0106, 0x06000009}, {0x0107, 0x0600000A}, {0x0108, 0x0600000B}, {0x0109, 0x0600000C},
    {0x010A, 0x0600000D}, {0x010C, 0x0600000E}, {0x0110, 0x0600800F},
};

constexpr char kUnknownName[] = "Sorry, it's impossible to check whose name correctly.";

struct NamedSlot {
    uint32_t index;
    const char* name;
};
constexpr NamedSlot kNames[] = {
    {0, "Intel 486DX/486SX/487/DX2/DX2 ODP/486SL/SX2/WBE DX2/DX4/DX4 ODP"},
    {1, "Intel 486SL"},
    {2, "Writeback Enhanced Intel DX2"},
    {3, "Intel DX4 or IntelDX4 OverDrive"},
    {4, "Intel DX4 OverDrive"},
    {5, "Intel 5th generation architecture MPU whose name is unknown by this function"},
    {6, "Intel Pentium(60/66MHz)"},
    {7, "Intel Pentium(75/90/100/120/133/150/166/200MHz)"},
    {8, "Intel Pentium OverDrive for Pentium(60/66MHz)"},
    {9, "Intel Pentium OverDrive for Pentium(75/90/100/120/133MHz)"},
    {10, "Intel Pentium OverDrive for Intel486"},
    {11, "Intel Pentium MMX(166/200)"},
    {12, "Intel Pentium MMX OverDrive for Pentium(75/90/100/120/133MHz)"},
    {13, "Intel 6th generation architecture MPU whose name is unknown by this function"},
    {14, "Intel Pentium Pro"},
    {15, "Intel Pentium II (Model 3)"},
    {16, "Intel Pentium II (Model 5)"},
    {17, "Intel Pentium II Xeon"},
    {18, "Intel Pentium II Celeron (no L2 cache)"},
    {19, "Intel Pentium II Celeron (with L2 cache)"},
    {20, "Intel Pentium III"},
    {21, "Intel 80386DX/SX/Series"},
    {48, "Cyrix Cx486SLC/Cx486DLC/SRx/DRx/S/DX/DX2/5x86"},
    {49, "Cyrix MediaGX"},
    {50, "Cyrix 6x86"},
    {51, "Cyrix 6x86MX(MII)"},
    {52, "Cyrix GXm"},
    {53, "Cyrix 5th generation architecture MPU whose name is unknown by this function"},
    {54, "Cyrix 6th generation architecture MPU whose name is unknown by this function"},
    {96, "AMD Am486/Am5x86"},
    {97, "AMD K5  (Model0)"},
    {98, "AMD K5  (Model1)"},
    {99, "AMD K5  (Model2)"},
    {100, "AMD K5  (Model3)"},
    {101, "AMD K6  (Model6)"},
    {102, "AMD K6  (Model7)"},
    {103, "AMD K6  (Model9)"},
    {104, "AMD K6-2(Model8)"},
    {105, "AMD Athlon(Model1)"},
    {106, "AMD Athlon(Model2)"},
    {144, "IDT WinChipC6"},
    {145, "IDT WinChip2"},
};

constexpr size_t ConstLength(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
constexpr bool NamesFit() {
    for (const NamedSlot& s : kNames)
        if (ConstLength(s.name) + 1 > size_t(QelZCPU::kNameBufferSize)) return false;
    return ConstLength(kUnknownName) + 1 <= size_t(QelZCPU::kNameBufferSize);
}
static_assert(NamesFit(), "every processor name fits the documented buffer");

}  // namespace

uint32_t QelZCPU::MapNativeCPUType(uint32_t native) noexcept {
    for (const NativeType& t : kNativeTypes)
        if (t.native == native) return t.code;
    return 0;
}

bool QelZCPU::QueryNativeCPUType(uint32_t* /*native*/) noexcept {
    // The native processor types of the table name processors this platform never runs on.
    return false;
}

uint32_t QelZCPU::CheckCPUType() {
    uint32_t native = 0;
    const uint32_t code = QueryNativeCPUType(&native) ? MapNativeCPUType(native) : 0;
    return SetCPUType(code);
}

uint32_t QelZCPU::GetCPUType() {
    if (dwInit.load(std::memory_order_acquire)) return dwCPUType.load(std::memory_order_relaxed);
    return CheckCPUType();
}

uint32_t QelZCPU::SetCPUType(uint32_t code) noexcept {
    dwCPUType.store(code, std::memory_order_relaxed);
    dwInit.store(1, std::memory_order_release);
    return code;
}

void QelZCPU::CheckEnableSSE2(_TRI_STATE* out) noexcept {
    if (out) *out = TRI_STATE_FALSE;
}
void QelZCPU::CheckEnableSSE3(_TRI_STATE* out) noexcept {
    if (out) *out = TRI_STATE_FALSE;
}
void QelZCPU::CheckEnableSSSE3(_TRI_STATE* out) noexcept {
    if (out) *out = TRI_STATE_FALSE;
}
void QelZCPU::CheckEnableSSE41(_TRI_STATE* out) noexcept {
    if (out) *out = TRI_STATE_FALSE;
}
void QelZCPU::CheckEnableSSE42(_TRI_STATE* out) noexcept {
    if (out) *out = TRI_STATE_FALSE;
}
void QelZCPU::CheckEnableSSE4a(_TRI_STATE* out) noexcept {
    if (out) *out = TRI_STATE_FALSE;
}
void QelZCPU::CheckEnableSSE5(_TRI_STATE* out) noexcept {
    if (out) *out = TRI_STATE_FALSE;
}

int32_t QelZCPU::GetHTTInfo(uint8_t* /*apicCount*/, uint8_t* /*cpuCount*/) noexcept { return 0; }

int32_t QelZCPU::GetCPUExtended() noexcept { return 0; }

int32_t QelZCPU::GetCPUNameString(uint32_t /*family*/, uint32_t index, char* out) noexcept {
    if (!out) return 0;
    const char* name = kUnknownName;
    for (const NamedSlot& s : kNames)
        if (s.index == index) name = s.name;
    std::memcpy(out, name, std::strlen(name) + 1);
    return 1;
}
