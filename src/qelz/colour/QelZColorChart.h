// QelZColorChart: a colour test chart and its measurement in an image.
//
// The chart file (plain text, one item a line, keys matched at the line's start without regard
// to case; numbers separated by runs of blanks, tabs and commas; read in the "C" locale):
//   ChartName=<text>            ChartRect=left top right bottom
//   PatchCount=columns rows     PatchCenterTopLeft=x y    PatchCenterBottomRight=x y
//   PatchWidthHeight=w h        ColorSpace=CIExyY (anywhere; other values change nothing)
//   TargetColor=GRAY column row A B C | GRAY column row A | weight column row A B C
// The header keys count only before the first TargetColor line, which checks them and makes
// the columns x rows grid; targets are written red (or x) first and stored reversed, so
// component 0 is blue. A malformed TargetColor line ends the reading; afterwards every patch
// must have been given. CIE xyY targets are turned into white-normalised XYZ on a 0 .. 255
// scale (reversed), with the white and the matrix back to XYZ kept for the matching.
//
// Scanning maps the chart rectangle onto four corner points in the image (a projective map),
// averages the pixels of a rectangle around every patch centre after converting them through
// the front part of a colour profile (its conversion cache), leaves out pixels with a channel
// at or above the profile's x maximum, and marks patches with fewer than 90 % of their pixels
// accepted as failed (count 0).
//
// The scan-result file is an ini document with the section "SCANRESULT": "SCANAREA" (the four
// corners), "SCANCNT" and one "PATCHSSCAN%03d" item per scan.
//
// Safety: the grid is bounded by what the file can hold and every coordinate computed from the
// file is checked against the 32-bit range; a failed reading of a chart file or a scan result
// leaves the chart as it was. A CIE white with a zero component is refused.
//
// Threads: the name is guarded by its string's lock; everything else belongs to one thread at a
// time.
#pragma once

#include <cstdint>

#include "qelz/colour/QelZColorPatch.h"
#include "qelz/colour/QelZColorProfile.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

class QelZStorage;
class QelZTccb;

class QelZColorChart {
public:
    QelZColorChart();
    QelZColorChart(const QelZColorChart& other);
    virtual ~QelZColorChart();
    virtual QelZColorChart& operator=(const QelZColorChart& other);

    // Reads the chart file from the stream's position: 0, or -1 with the chart unchanged.
    int16_t ReadFromTextFile(QelZStorage* stream);

    int32_t GetColorPatchCount() const noexcept { return m_Patch.GetCount(); }
    int32_t GetColorPatchScanCount() const noexcept { return m_PatchScan.GetCount(); }
    // A copy of one patch or scan; -1 for an index outside the list.
    int16_t GetColorPatch(QelZColorPatch* out, int32_t index) const;
    int16_t GetColorPatchScan(QelZColorPatchScan* out, int32_t index) const;
    int16_t SetColorPatchScan(const QelZColorPatchScan& scan, int32_t index);
    // All scans replaced by count copies; -1 for count <= 0, null scans or no memory.
    int16_t SetColorPatchsScan(const QelZColorPatchScan* scans, int32_t count);

    // Prepares a scan of rect (image pixels; lines arrive from rect.top) with the chart
    // rectangle's corners at corners (top-left, top-right, bottom-right, bottom-left), pixels of
    // 32 or 64 bits, converted through the front part of profile (none: 0 .. 255 unchanged).
    // 0, -1 for other pixel sizes, a chart without patches or no memory, or the projective
    // map's status for degenerate corners.
    int16_t BeginLineScan(const QelZRect& rect, const QelZVector2* corners, int32_t bits,
                          const QelZColorProfile* profile);
    // Accumulates image line m_ScanLineY (pixels from the scan rectangle's left edge) and moves
    // to the next line: 0, -1 without scans or pixels, or the conversion cache's build status.
    int16_t ScanLine(const void* pixels);
    // Marks the scans with fewer than 90 % of their rectangle accepted as failed. 0.
    int16_t EndLineScan();
    // The whole scan over the image's valid rectangle: -1 for a null or empty image, else the
    // status of the first failing step.
    int16_t ScanFromTccb(QelZTccb* image, const QelZVector2* corners, const QelZColorProfile* profile);

    // The scan-result file: -1 for a null stream, else the first failing step's status.
    int16_t WriteScanResult(QelZStorage* stream) const;
    // Reads a scan-result file (the patch grid comes from the chart file read before). With
    // asTarget the measured means become the patches' targets and the CIE data is cleared.
    // 0, or -1 / the failing status with the chart unchanged.
    int16_t ReadScanResult(QelZStorage* stream, uint8_t asTarget);

    // The largest grid a chart file may make whatever its length.
    static constexpr int64_t kMaxPatches = int64_t(1) << 20;

    QelZString m_ChartName;
    QelZRect m_ChartRect;
    QelZBuffer<QelZColorPatch> m_Patch;
    bool m_bCIExyY;
    _QELZVECTOR3 m_WhiteXYZ;
    _QELZMATRIX3 m_ToXYZ;
    QelZBuffer<QelZColorPatchScan> m_PatchScan;
    int32_t m_ScanBits;
    QelZColorProfile m_Profile;
    int32_t m_ScanLineY;
    QelZRect m_ScanRect;
    QelZVector2 m_ScanArea[4];
};
