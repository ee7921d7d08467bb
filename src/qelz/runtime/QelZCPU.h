// QelZCPU: processor identification (class-wide). The platform's native processor type is
// mapped to a processor code through a fixed table; a type outside the table, or a platform
// that cannot tell, gives the code 0. No processor feature is ever reported available.
#pragma once

#include <atomic>
#include <cstdint>

// A three-state answer: not determined, no, yes.
enum _TRI_STATE : int32_t {
    TRI_STATE_UNKNOWN = -1,
    TRI_STATE_FALSE = 0,
    TRI_STATE_TRUE = 1,
};

class QelZCPU {
public:
    QelZCPU() = delete;

    // Bytes a name buffer of GetCPUNameString must hold (the longest name and its terminator).
    static constexpr int32_t kNameBufferSize = 77;
    // The number of slots of the name table.
    static constexpr uint32_t kNameSlots = 146;

    // Identifies the processor afresh and caches its code; 0 when not identified.
    static uint32_t CheckCPUType();
    // The cached code; identifies and caches it on the first call.
    static uint32_t GetCPUType();
    // Caches the given code; returns it.
    static uint32_t SetCPUType(uint32_t code) noexcept;
    // The processor code of a native processor type; 0 for a type outside the table.
    static uint32_t MapNativeCPUType(uint32_t native) noexcept;
    // Asks the platform for its native processor type; false when it cannot tell (always on
    // this platform, whose processors are outside the table).
    static bool QueryNativeCPUType(uint32_t* native) noexcept;

    // Each writes TRI_STATE_FALSE (not available) to out when it is not null.
    static void CheckEnableSSE2(_TRI_STATE* out) noexcept;
    static void CheckEnableSSE3(_TRI_STATE* out) noexcept;
    static void CheckEnableSSSE3(_TRI_STATE* out) noexcept;
    static void CheckEnableSSE41(_TRI_STATE* out) noexcept;
    static void CheckEnableSSE42(_TRI_STATE* out) noexcept;
    static void CheckEnableSSE4a(_TRI_STATE* out) noexcept;
    static void CheckEnableSSE5(_TRI_STATE* out) noexcept;

    // Returns 0 and writes nothing.
    static int32_t GetHTTInfo(uint8_t* apicCount, uint8_t* cpuCount) noexcept;
    // Returns 0.
    static int32_t GetCPUExtended() noexcept;
    // Copies the name of processor slot index (0 to 145) into out, which holds at least
    // kNameBufferSize bytes; a slot without a name or an index above 145 gives "Sorry, it's
    // impossible to check whose name correctly.". family is not used. Returns 0 when out is
    // null, else 1.
    static int32_t GetCPUNameString(uint32_t family, uint32_t index, char* out) noexcept;

    // The cached code is valid.
    static std::atomic<int32_t> dwInit;
    // The cached processor code.
    static std::atomic<uint32_t> dwCPUType;
    // Feature states: never determined.
    static constexpr _TRI_STATE m_EnableSSE2 = TRI_STATE_UNKNOWN;
    static constexpr _TRI_STATE m_EnableSSE3 = TRI_STATE_UNKNOWN;
    static constexpr _TRI_STATE m_EnableSSSE3 = TRI_STATE_UNKNOWN;
    static constexpr _TRI_STATE m_EnableSSE41 = TRI_STATE_UNKNOWN;
    static constexpr _TRI_STATE m_EnableSSE42 = TRI_STATE_UNKNOWN;
    static constexpr _TRI_STATE m_EnableSSE4a = TRI_STATE_UNKNOWN;
    static constexpr _TRI_STATE m_EnableSSE5 = TRI_STATE_UNKNOWN;
};
