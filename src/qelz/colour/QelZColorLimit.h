// QelZColorLimit: the hue-saving colour limit. A colour (three signed 32-bit values) with a
// component above a maximum is brought back into 0 .. maximum keeping its hue (the ratios of the
// differences to its largest component) and, as far as the luminance factor asks, the sum of its
// components. The colour profile's after conversion calls it on every pixel whose matrix product
// leaves its tables' range, and indexes its tables with the results.
//
// Factors are in 1/256: the luminance factor (0 or less: the excess adds nothing to the kept sum)
// and the hue factor (256: over-range components are not compressed before the hue is solved).
// Whatever the factors, every value returned lies in 0 .. max (a max below 0 counts as 0).
// Pure functions: any number of threads may call them at once.
#pragma once

#include <atomic>
#include <cstdint>

class QelZColorLimit {
public:
    // Negative values become 0; when none then exceeds max nothing else changes. Otherwise the
    // values are brought into 0 .. max keeping their hue. Returns 1 when the hue step ran, else 0.
    static int32_t LimitForHueSaveEx(int32_t* b, int32_t* g, int32_t* r, int32_t max, int32_t luminanceFact,
                                     int32_t hueFact) noexcept;
    // The same limit, returning at once when every value lies in 0 .. max and applying the
    // luminance term for every factor (not only above 0). For factors of 0 or more its results
    // equal LimitForHueSaveEx's.
    static int32_t LimitForHueSaveEx_HS(int32_t* b, int32_t* g, int32_t* r, int32_t max, int32_t luminanceFact,
                                        int32_t hueFact) noexcept;
};

// The process-wide switch of the alternative inner loops. Off at start; nothing in the system
// turns it on (tests do, to show that the alternatives give the same pixels).
class QelZHS2009Flag {
public:
    static std::atomic<bool> ms_bHS2009;
};
