// Feeds arbitrary bytes to the scan-result reader of a fixed 3 x 2 chart, as results and as
// targets. A failed read leaves the chart as it was; a result that reads writes back and reads
// back with the same counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qelz/colour/QelZColorChart.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

namespace {

QelZColorChart MakeChart() {
    static const char kText[] =
        "ChartName=Fuzz\nChartRect=0 0 30 20\nPatchCount=3 2\nPatchCenterTopLeft=5 5\n"
        "PatchCenterBottomRight=25 15\nPatchWidthHeight=4 4\nTargetColor=GRAY 0 0 200\n"
        "TargetColor=GRAY 1 0 100\nTargetColor=GRAY 2 0 20\nTargetColor=1 0 1 200 50 40\n"
        "TargetColor=1 1 1 60 180 70\nTargetColor=1 2 1 30 40 190\n";
    QelZStorageMemBrowse in(kText, uint32_t(sizeof kText - 1));
    QelZColorChart c;
    if (c.ReadFromTextFile(&in) != 0) std::abort();
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t asTarget = data[0] & 1;
    static const QelZColorChart base = MakeChart();
    QelZColorChart chart(base);
    QelZStorageMemBrowse in(data + 1, uint32_t(size - 1));
    if (chart.ReadScanResult(&in, asTarget) != 0) {
        if (chart.GetColorPatchScanCount() != 0 || chart.GetColorPatchCount() != 6) std::abort();
        for (int32_t i = 0; i < 6; ++i)
            if (std::memcmp(&chart.m_Patch[i].color, &base.m_Patch[i].color, sizeof(_QELZVECTOR3)) != 0) std::abort();
        return 0;
    }
    const int32_t n = chart.GetColorPatchScanCount();
    if (n < 1) std::abort();
    QelZStorageMemoryWrite out;
    if (chart.WriteScanResult(&out) != 0) std::abort();
    out.SetMarker(0, QelZStorage::FROM_BEGIN);
    QelZColorChart back(base);
    if (back.ReadScanResult(&out, 0) != 0 || back.GetColorPatchScanCount() != n) std::abort();
    for (int32_t i = 0; i < n; ++i)
        if (back.m_PatchScan[i].count != chart.m_PatchScan[i].count) std::abort();
    return 0;
}
