// Types shared by the raw readers, the image nodes and the pattern-learning demosaic: the
// colour-filter address of a node's top-left pixel and the colour of every other site.
#pragma once

#include <cstdint>

class QelZMV2TypeDefine {
public:
    // The colour-filter phase code of a Bayer sensor: which of the four 2 x 2 arrangements the
    // first pixel of the image starts in. Values 0 to 3.
    typedef int32_t _COLORADDRESS;

    static constexpr _COLORADDRESS kColorAddressFirst = 0;
    static constexpr _COLORADDRESS kColorAddressLast = 3;

    static constexpr bool IsValidColorAddress(_COLORADDRESS a) noexcept {
        return a >= kColorAddressFirst && a <= kColorAddressLast;
    }

    // Colour indices of a Bayer site: 0 red, 1 green on a red row, 2 green on a blue row, 3 blue.
    static constexpr int32_t kColorIndexR = 0;
    static constexpr int32_t kColorIndexGinR = 1;
    static constexpr int32_t kColorIndexGinB = 2;
    static constexpr int32_t kColorIndexB = 3;
    static constexpr int32_t kColorIndexNone = -1;

    // The colour index of the site in column x and row y when the top-left site has the
    // address. The site's phase p = ((y & 1) << 1) | (x & 1) is applied inside the group of
    // four codes the address belongs to (0-3, 4-7, 8-11); addresses of 12 or more, and negative
    // ones, have no colour (kColorIndexNone).
    static constexpr int32_t GetColorIndex(_COLORADDRESS address, int32_t x, int32_t y) noexcept {
        if (address < 0 || address >= 12) return kColorIndexNone;
        const int32_t p = ((y & 1) << 1) | (x & 1);
        const int32_t group = address & ~3;
        return group + ((address - group) ^ p);
    }
    // "R", "GinR", "GinB", "B" for the indices 0 to 3; "UNKNOWN" for every other index.
    static constexpr const char* GetColorIndexName(int32_t index) noexcept {
        switch (index) {
            case kColorIndexR: return "R";
            case kColorIndexGinR: return "GinR";
            case kColorIndexGinB: return "GinB";
            case kColorIndexB: return "B";
            default: return "UNKNOWN";
        }
    }
};
