#include "qele/raw/QelERawPlane.h"

#include <algorithm>
#include <climits>

#include "qele/raw/QelERawPacking.h"

namespace QelERawPlane {

int32_t DefaultRowBytes(int32_t format, int32_t width) {
    const int64_t w = width < 0 ? 0 : width;
    int64_t bytes = 0;
    switch (format) {
        case kFormat8: bytes = w; break;
        case kFormat12PackedA:
        case kFormat12PackedB:
        case kFormat12PackedC: bytes = (3 * w + 1) / 2; break;
        case kFormat10In16: bytes = (16 * w + 9) / 10; break;
        case kFormat16LE:
        case kFormat16BE: bytes = 2 * w; break;
        default: bytes = 0; break;
    }
    return int32_t(std::min<int64_t>(bytes, INT32_MAX));
}

int32_t ReadableRowBytes(int32_t format, int32_t width) {
    if (format == kFormat8 || format == kFormat16LE || format == kFormat16BE) return DefaultRowBytes(format, width);
    return 0;
}

bool MakeScaleTable(int32_t format, int32_t maxLevel, QelZBuffer<uint16_t>& table) {
    const int32_t entries = format == kFormat8 ? 256 : (format == kFormat16LE || format == kFormat16BE) ? 65536 : 0;
    if (maxLevel <= 0 || entries == 0 || !table.New(entries)) return false;
    uint16_t* t = table.GetData();
    for (int32_t s = 0; s < entries; ++s) {
        const int64_t v = int64_t(s) * 4095 / maxLevel;
        t[s] = uint16_t(v > 65535 ? 65535 : v);
    }
    return true;
}

bool PrepareBuffers(int32_t format, int32_t width, int32_t lineBytes, int32_t maxLevel, QelZBuffer<uint8_t>& line,
                    QelZBuffer<uint16_t>& table) {
    const int32_t bytes = std::max(lineBytes, ReadableRowBytes(format, width));
    if (bytes > 0 && !line.New(bytes)) return false;
    // Packings without line reading get no table; their lines fail.
    return ReadableRowBytes(format, 1) == 0 || MakeScaleTable(format, maxLevel, table);
}

int16_t ReadScaledRow(QelZStorage* storage, int64_t header, int64_t rowBytes, int32_t format,
                      const QelZBuffer<uint16_t>& table, int32_t row, int32_t x0, int32_t n,
                      QelZBuffer<uint8_t>& line, uint16_t* out) {
    if (n < 0 || x0 < 0 || row < 0) return -1;
    const int32_t size = format == kFormat8 ? 1 : (format == kFormat16LE || format == kFormat16BE) ? 2 : 0;
    if (size == 0 || table.GetCount() != (size == 1 ? 256 : 65536) || !table.GetData()) return -1;
    const int64_t bytes = int64_t(n) * size;
    if (bytes > line.GetCount() || !line.GetData()) return -1;
    if (header < 0 || rowBytes < 0) return -1;
    const int16_t st =
        QelERawPacking::ReadSpan(storage, header + int64_t(row) * rowBytes + int64_t(x0) * size, bytes, line.GetData());
    if (st != 0) return st;
    const uint8_t* p = line.GetData();
    const uint16_t* t = table.GetData();
    if (format == kFormat8) {
        for (int32_t i = 0; i < n; ++i) out[i] = t[p[i]];
    } else if (format == kFormat16LE) {
        for (int32_t i = 0; i < n; ++i) out[i] = t[p[2 * i] | p[2 * i + 1] << 8];
    } else {
        for (int32_t i = 0; i < n; ++i) out[i] = t[p[2 * i] << 8 | p[2 * i + 1]];
    }
    return 0;
}

}  // namespace QelERawPlane
