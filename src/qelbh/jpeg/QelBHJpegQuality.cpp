#include "qelbh/jpeg/QelBHJpegQuality.h"

#include <cstring>

bool QelBHJpegQuality::SetQualityValue(int32_t value) noexcept {
    if (uint32_t(quality) > 100u) return false;
    *static_cast<QELBHJQUALITY*>(this) = QELBHJQUALITY{};
    kind = kKindQuality;
    quality = value;
    return true;
}

bool QelBHJpegQuality::SetQuantizetable(const QELBHJIMAGEINFO& image) noexcept {
    const int32_t count = image.componentCount;
    if (count <= 0 || count > 4) return false;
    int32_t largest = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t t = image.components[i].quantTable;
        if (t < 0 || t > 3) return false;
        if (t > largest) largest = t;
    }
    *static_cast<QELBHJQUALITY*>(this) = QELBHJQUALITY{};
    kind = kKindTables;
    quality = -1;
    tableCount = largest + 1;
    colourSpace = image.colourSpace;
    precision = image.precision;
    componentCount = count;
    for (int32_t i = 0; i < count; ++i) componentTable[i] = image.components[i].quantTable;
    for (int32_t t = 0; t < tableCount; ++t) std::memcpy(tables[t].value, image.quantTables[t], sizeof tables[t].value);
    return true;
}

int32_t QelBHJpegQuality::QualityScale(int32_t q) noexcept {
    if (q <= 0) return 5000;
    if (q < 50) return 5000 / q;
    if (q <= 100) return 200 - 2 * q;
    return 0;
}

void QelBHJpegQuality::ScaleTable(const QELBHJQUANTIZETABLE& base, int32_t quality, int32_t precision,
                                  QELBHJQUANTIZETABLE* out) noexcept {
    const int32_t scale = QualityScale(quality);
    const uint32_t limit = precision == 8 ? 255u : 32767u;
    for (int i = 0; i < 64; ++i) {
        uint32_t v = uint32_t((int32_t(base.value[i]) * scale + 50) / 100);
        if (i == 0 && v > 64u) v = 64u;
        if (v > limit) v = limit;
        if (v == 0) v = 1;
        out->value[i] = int16_t(v);
    }
}
