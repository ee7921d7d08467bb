#include "qelbh/jpeg/QelBHJImageReader.h"

namespace {

// T.81 Table K.1, luminance, natural order.
constexpr QELBHJQUANTIZETABLE kLuminance = {{
    16, 11, 10, 16, 24, 40, 51, 61,
    12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77,
    24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101,
    72, 92, 95, 98, 112, 100, 103, 99,
}};

// T.81 Table K.2, chrominance, natural order.
constexpr QELBHJQUANTIZETABLE kChrominance = {{
    17, 18, 24, 47, 99, 99, 99, 99,
    18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
}};

}  // namespace

QelBHJImageReader::~QelBHJImageReader() = default;

int32_t QelBHJImageReader::GetLineData(int32_t, void*) { return -1; }

const QELBHJQUANTIZETABLE* QelBHJImageReader::GetStandardQtable(int32_t index) noexcept {
    switch (uint32_t(index)) {
    case 0:
        return &kLuminance;
    case 1:
        return &kChrominance;
    default:
        return nullptr;
    }
}

bool QelBHJImageReader::GetImageYCC(int32_t, int32_t, int32_t, int32_t, int16_t* const*, int32_t) { return false; }
