// Feeds arbitrary bytes to the colour-chart file reader. A chart that reads must hold a whole
// grid of non-empty patches, scan lines of pixels over its patches without reading outside them,
// and write a scan result that reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qelz/colour/QelZColorChart.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QelZStorageMemBrowse in(data, uint32_t(size));
    QelZColorChart chart;
    if (chart.ReadFromTextFile(&in) != 0) {
        if (chart.GetColorPatchCount() != 0) std::abort();  // a failed read leaves the chart
        return 0;
    }
    const int32_t n = chart.GetColorPatchCount();
    if (n < 4) std::abort();
    for (int32_t i = 0; i < n; ++i)
        if (chart.m_Patch[i].rect.Width() < 1 || chart.m_Patch[i].rect.Height() < 1) std::abort();
    // Scan a small image placed over the chart's corners.
    const QelZRect r(0, 0, 64, 48);
    const QelZVector2 corners[4] = {QelZVector2(2, 3), QelZVector2(60, 1), QelZVector2(62, 45), QelZVector2(1, 44)};
    if (chart.BeginLineScan(r, corners, 64, nullptr) == 0) {
        std::vector<uint16_t> line(size_t(4 * r.Width()), 100);
        for (int32_t y = r.top; y < r.bottom; ++y)
            if (chart.ScanLine(line.data()) != 0) std::abort();
        chart.EndLineScan();
        QelZStorageMemoryWrite out;
        if (chart.WriteScanResult(&out) != 0) std::abort();
        out.SetMarker(0, QelZStorage::FROM_BEGIN);
        QelZColorChart back(chart);
        if (back.ReadScanResult(&out, 0) != 0) std::abort();
        for (int32_t i = 0; i < n; ++i)
            if (back.m_PatchScan[i].count != chart.m_PatchScan[i].count) std::abort();
    }
    return 0;
}
