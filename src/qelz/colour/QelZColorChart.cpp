#include "qelz/colour/QelZColorChart.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZColorProfileCache.h"
#include "qelz/geometry/QelZAffin.h"
#include "qelz/io/QelZIniFileIO.h"
#include "qelz/io/QelZIniFileIOSection.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageStrIO.h"
#include "qelz/runtime/QelZFormatC.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSequential.h"

namespace {

const char* const kSection = "SCANRESULT";
const char* const kKeyArea = "SCANAREA";
const char* const kKeyCount = "SCANCNT";

// --- Numbers of the chart file ------------------------------------------------------------------

bool IsSep(char c) noexcept { return c == ' ' || c == '\t' || c == ','; }

// The text after a key that starts the line (ASCII case ignored), or null.
const char* After(const char* line, const char* key) noexcept {
    int len = 0;
    if (QelZString::strpicmp(line, key, &len) != 0) return nullptr;
    return line + len;
}

// One number at *p (after separators); the number must be followed by a separator or the end.
bool ParseInt(const char** p, int32_t* out) noexcept {
    const char* s = *p;
    while (IsSep(*s)) ++s;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    if (*s < '0' || *s > '9') return false;
    int64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + (*s++ - '0');
        if (v > int64_t(INT32_MAX) + 1) return false;
    }
    if (neg) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    if (*s && !IsSep(*s)) return false;
    *out = int32_t(v);
    *p = s;
    return true;
}

bool ParseReal(const char** p, double* out) noexcept {
    const char* s = *p;
    while (IsSep(*s)) ++s;
    // Decimal numbers only: a sign, digits and a point, an exponent.
    const char* q = s;
    if (*q == '+' || *q == '-') ++q;
    if (!((*q >= '0' && *q <= '9') || (*q == '.' && q[1] >= '0' && q[1] <= '9'))) return false;
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) return false;
    char* end = nullptr;
    const locale_t loc = QelZCLocale();
    const int saved = errno;
    const double v = loc ? strtod_l(s, &end, loc) : std::strtod(s, &end);
    errno = saved;
    if (end == s || !std::isfinite(v)) return false;
    if (*end && !IsSep(*end)) return false;
    *out = v;
    *p = end;
    return true;
}

bool ParseInts(const char* p, int32_t* out, int n) noexcept {
    for (int i = 0; i < n; ++i)
        if (!ParseInt(&p, &out[i])) return false;
    return true;
}

bool Fits32(int64_t v) noexcept { return v >= INT32_MIN && v <= INT32_MAX; }

int32_t Sat32(int64_t v) noexcept { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v); }

// floor(v + 0.5) saturated to 32 bits (NaN: 0).
int32_t Round32(double v) noexcept { return std::isnan(v) ? 0 : QelZMath::CnvINT32S(v); }

// --- CIE xyY targets -------------------------------------------------------------------------------

struct CieResult {
    _QELZVECTOR3 white;
    _QELZMATRIX3 toXYZ;
};

// Converts the targets (x in component 2, y in 1, Y in 0) into white-normalised XYZ reversed on
// a 0 .. 255 scale. -1 without a grey patch, for a white with a zero component or a target
// that has no XYZ.
int16_t ConvertCIE(QelZBuffer<QelZColorPatch>& patches, CieResult* res) {
    const int32_t n = patches.GetCount();
    int32_t brightest = -1;
    for (int32_t i = 0; i < n; ++i)
        if (patches[i].gray && (brightest < 0 || patches[i].color.x > patches[brightest].color.x)) brightest = i;
    if (brightest < 0) return -1;
    int32_t white = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (i == brightest || !patches[i].gray || !(patches[i].color.x > 0)) continue;
        if (white < 0 || patches[i].color.x > patches[white].color.x) white = i;
    }
    if (white < 0 || !(std::fabs(patches[white].color.x) > QelZMath::m_allowance)) white = brightest;
    auto xyY = [&](int32_t i) {
        const _QELZVECTOR3& c = patches[i].color;
        return _QELZVECTOR3{c.z, c.y, c.x};
    };
    _QELZVECTOR3 W;
    if (QelZColorCIE::xyY2XYZ(&W, xyY(white)) != 0) return -1;
    const double tol = QelZMath::m_allowance;
    if (!(std::fabs(W.x) > tol) || !(std::fabs(W.y) > tol) || !(std::fabs(W.z) > tol)) return -1;
    QelZMatrix3 N;
    const double y255 = 2.55 * W.y;
    N.At(0, 2) = y255 / W.x;
    N.At(1, 1) = 2.55;
    N.At(2, 0) = y255 / W.z;
    QelZBuffer<_QELZVECTOR3> converted(n);
    if (!converted.GetData()) return -1;
    for (int32_t i = 0; i < n; ++i) {
        _QELZVECTOR3 X;
        if (QelZColorCIE::xyY2XYZ(&X, xyY(i)) != 0) return -1;
        converted[i] = {X.z * N.At(2, 0), X.y * N.At(1, 1), X.x * N.At(0, 2)};
    }
    for (int32_t i = 0; i < n; ++i) patches[i].color = converted[i];
    const double k = 100.0 / W.y;
    res->white = {W.x * k, W.y * k, W.z * k};
    res->toXYZ = QelZMatrix3::m_zero;
    N.Rev(&res->toXYZ);
    return 0;
}

// The pixel conversion of a scan: the front table, the front matrix when active.
struct FrontConvert {
    const uint16_t* table;
    int32_t last;
    const int32_t* matrix;  // null when inactive

    void Apply(int32_t c0, int32_t c1, int32_t c2, int32_t o[3]) const noexcept {
        const int32_t a[3] = {table[c0 < last ? c0 : last], table[c1 < last ? c1 : last],
                              table[c2 < last ? c2 : last]};
        if (!matrix) {
            o[0] = a[0];
            o[1] = a[1];
            o[2] = a[2];
            return;
        }
        for (int j = 0; j < 3; ++j) {
            const int64_t s = (int64_t(a[0]) * matrix[3 * j] + int64_t(a[1]) * matrix[3 * j + 1] +
                               int64_t(a[2]) * matrix[3 * j + 2]) / 1024;
            o[j] = s < 0 ? 0 : s > last ? last : int32_t(s);
        }
    }
};

}  // namespace

// --- Patch scan records ---------------------------------------------------------------------------

int16_t QelZColorPatchScan::Write(QelZIniFileIOSection* section, const char* key) const {
    if (!section || !key) return -1;
    const double v[5] = {double(count), double(rejected), sum.x, sum.y, sum.z};
    return section->SetFLT64(key, v, 5, -1);
}

int16_t QelZColorPatchScan::Read(const QelZIniFileIOSection* section, const char* key, uint8_t asTarget) {
    if (!section || !key) return -1;
    double v[5];
    if (section->SearchFLT64(key, v, 5) != 5) return -1;
    for (double x : v)
        if (!std::isfinite(x)) return -1;
    if (!asTarget) {
        count = Round32(v[0]);
        rejected = Round32(v[1]);
        sum = QelZVector3(v[2], v[3], v[4]);
        return 0;
    }
    const int32_t n = Round32(v[0]);
    if (n <= 0) return -1;
    color = {v[2] / n, v[3] / n, v[4] / n};
    return 0;
}

// --- Chart ----------------------------------------------------------------------------------------

QelZColorChart::QelZColorChart()
    : m_bCIExyY(false),
      m_WhiteXYZ{0, 0, 0},
      m_ToXYZ(QelZMatrix3::m_zero),
      m_ScanBits(0),
      m_ScanLineY(0) {}

QelZColorChart::QelZColorChart(const QelZColorChart& other) : QelZColorChart() { *this = other; }

QelZColorChart::~QelZColorChart() = default;

QelZColorChart& QelZColorChart::operator=(const QelZColorChart& other) {
    if (this == &other) return *this;
    m_ChartName = other.m_ChartName;
    m_ChartRect = other.m_ChartRect;
    m_Patch = other.m_Patch;
    m_bCIExyY = other.m_bCIExyY;
    m_WhiteXYZ = other.m_WhiteXYZ;
    m_ToXYZ = other.m_ToXYZ;
    m_PatchScan = other.m_PatchScan;
    m_ScanBits = other.m_ScanBits;
    m_Profile = other.m_Profile;
    m_ScanLineY = other.m_ScanLineY;
    m_ScanRect = other.m_ScanRect;
    for (int i = 0; i < 4; ++i) m_ScanArea[i] = other.m_ScanArea[i];
    return *this;
}

int16_t QelZColorChart::ReadFromTextFile(QelZStorage* stream) {
    if (!stream) return -1;
    const int64_t streamBytes = int64_t(stream->GetLength()) - stream->GetMarker();
    QelZString name;
    int32_t rect[4] = {0, 0, 0, 0};
    int32_t count[2] = {-1, -1}, tl[2] = {-1, -1}, br[2] = {-1, -1}, wh[2] = {-1, -1};
    bool cie = false;
    bool started = false;
    QelZBuffer<QelZColorPatch> patches;
    {
        QelZStorageStrIO reader(stream, 10, 0);
        QelZString line;
        while (reader.GetString(line)) {
            const char* text = line;
            if (!text) continue;
            const char* v = nullptr;
            if ((v = After(text, "ColorSpace="))) {
                if (QelZString::strpicmp(v, "CIExyY", nullptr) == 0) cie = true;
                continue;
            }
            if ((v = After(text, "TargetColor="))) {
                if (!started) {
                    if (int64_t(rect[2]) - rect[0] < 1 || int64_t(rect[3]) - rect[1] < 1 || count[0] < 2 ||
                        count[1] < 2 || tl[0] < 0 || tl[1] < 0 || br[0] < 0 || br[1] < 0 || wh[0] < 1 || wh[1] < 1)
                        return -1;
                    // Every patch needs a line of its own: the grid is bounded by the text.
                    const int64_t n = int64_t(count[0]) * count[1];
                    if (n > kMaxPatches || (streamBytes >= 0 && n > streamBytes / 12 + 1)) return -1;
                    if (!patches.New(int32_t(n))) return -1;
                    started = true;
                }
                while (*v == ' ' || *v == '\t') ++v;
                double num[6];
                int32_t col = 0, row = 0;
                QelZColorPatch p;
                const char* g = After(v, "GRAY");
                if (g) {
                    const char* s = g;
                    if (!ParseInt(&s, &col) || !ParseInt(&s, &row)) break;
                    int k = 0;
                    while (k < 3 && ParseReal(&s, &num[k])) ++k;
                    while (IsSep(*s)) ++s;
                    if (*s || (k != 1 && k != 3)) break;  // GRAY takes one or three values
                    if (k == 1) num[1] = num[2] = num[0];
                    p.color = {num[2], num[1], num[0]};
                    p.weight = 1.0;
                    p.gray = true;
                } else {
                    const char* s = v;
                    if (!ParseReal(&s, &num[0]) || !ParseInt(&s, &col) || !ParseInt(&s, &row) ||
                        !ParseReal(&s, &num[1]) || !ParseReal(&s, &num[2]) || !ParseReal(&s, &num[3]))
                        break;
                    p.color = {num[3], num[2], num[1]};
                    p.weight = num[0];
                    p.gray = false;
                }
                if (col < 0 || col >= count[0] || row < 0 || row >= count[1]) break;
                const int64_t cx = tl[0] + (int64_t(br[0]) - tl[0]) * col / (count[0] - 1);
                const int64_t cy = tl[1] + (int64_t(br[1]) - tl[1]) * row / (count[1] - 1);
                const int64_t left = cx - wh[0] / 2, top = cy - wh[1] / 2;
                if (!Fits32(left) || !Fits32(top) || !Fits32(left + wh[0]) || !Fits32(top + wh[1])) break;
                p.rect = QelZRect(int32_t(left), int32_t(top), int32_t(left + wh[0]), int32_t(top + wh[1]));
                patches[col + count[0] * row] = p;
                continue;
            }
            if (started) continue;
            if ((v = After(text, "ChartName="))) {
                name = v;
            } else if ((v = After(text, "ChartRect="))) {
                if (!ParseInts(v, rect, 4)) return -1;
            } else if ((v = After(text, "PatchCount="))) {
                if (!ParseInts(v, count, 2)) return -1;
            } else if ((v = After(text, "PatchCenterTopLeft="))) {
                if (!ParseInts(v, tl, 2)) return -1;
            } else if ((v = After(text, "PatchCenterBottomRight="))) {
                if (!ParseInts(v, br, 2)) return -1;
            } else if ((v = After(text, "PatchWidthHeight="))) {
                if (!ParseInts(v, wh, 2)) return -1;
            }
        }
    }
    if (!started) return -1;
    const QelZRect chartRect(rect[0], rect[1], rect[2], rect[3]);
    if (chartRect.Width() < 1 || chartRect.Height() < 1) return -1;
    for (int32_t i = 0; i < patches.GetCount(); ++i)
        if (patches[i].rect.Width() < 1 || patches[i].rect.Height() < 1) return -1;
    CieResult cieResult{{0, 0, 0}, QelZMatrix3::m_zero};
    if (cie && ConvertCIE(patches, &cieResult) != 0) return -1;

    m_ChartName = name;
    m_ChartRect = chartRect;
    m_Patch = patches;
    if (m_Patch.GetCount() != patches.GetCount()) return -1;
    m_bCIExyY = cie;
    m_WhiteXYZ = cie ? cieResult.white : _QELZVECTOR3{0, 0, 0};
    m_ToXYZ = cie ? cieResult.toXYZ : _QELZMATRIX3(QelZMatrix3::m_zero);
    return 0;
}

int16_t QelZColorChart::GetColorPatch(QelZColorPatch* out, int32_t index) const {
    if (!out || index < 0 || index >= m_Patch.GetCount()) return -1;
    *out = m_Patch[index];
    return 0;
}

int16_t QelZColorChart::GetColorPatchScan(QelZColorPatchScan* out, int32_t index) const {
    if (!out || index < 0 || index >= m_PatchScan.GetCount()) return -1;
    *out = m_PatchScan[index];
    return 0;
}

int16_t QelZColorChart::SetColorPatchScan(const QelZColorPatchScan& scan, int32_t index) {
    if (index < 0 || index >= m_PatchScan.GetCount()) return -1;
    m_PatchScan[index] = scan;
    return 0;
}

int16_t QelZColorChart::SetColorPatchsScan(const QelZColorPatchScan* scans, int32_t count) {
    if (!scans || count <= 0) return -1;
    QelZBuffer<QelZColorPatchScan> b(count);
    if (!b.GetData()) return -1;
    for (int32_t i = 0; i < count; ++i) b[i] = scans[i];
    m_PatchScan = b;
    return m_PatchScan.GetCount() == count ? 0 : -1;
}

int16_t QelZColorChart::BeginLineScan(const QelZRect& rect, const QelZVector2* corners, int32_t bits,
                                      const QelZColorProfile* profile) {
    if ((bits != 32 && bits != 64) || m_Patch.GetCount() <= 0 || !corners) return -1;
    m_ScanBits = bits;
    if (profile) {
        m_Profile = *profile;
        m_Profile.ResetLinear();
        m_Profile.SetNonLinear(nullptr);
    } else {
        m_Profile = QelZColorProfile();
    }
    m_ScanRect = rect;
    m_ScanLineY = rect.top;
    const int32_t n = m_Patch.GetCount();
    if (!m_PatchScan.New(n)) return -1;
    for (int i = 0; i < 4; ++i) m_ScanArea[i] = corners[i];
    const QelZVector2 chart[4] = {QelZVector2(m_ChartRect.left, m_ChartRect.top),
                                  QelZVector2(m_ChartRect.right, m_ChartRect.top),
                                  QelZVector2(m_ChartRect.right, m_ChartRect.bottom),
                                  QelZVector2(m_ChartRect.left, m_ChartRect.bottom)};
    QelZAffin map;
    const int16_t st = map.SetMapping(chart, m_ScanArea);
    if (st != 0) return st;
    auto saturate = [](double v) -> int32_t {
        if (std::isnan(v)) return 3;
        return v < 3 ? 3 : v > double(INT32_MAX) ? INT32_MAX : int32_t(v);
    };
    for (int32_t i = 0; i < n; ++i) {
        QelZColorPatchScan& s = m_PatchScan[i];
        static_cast<QelZColorPatch&>(s) = m_Patch[i];
        const QelZRect& r = m_Patch[i].rect;
        const double w = double(r.Width()), h = double(r.Height());
        const _QELZVECTOR2 p1 = map.Convert(QelZVector2(r.left, r.top));
        const _QELZVECTOR2 p2 = map.Convert(QelZVector2(r.right, r.bottom));
        const double e = std::hypot(p1.x - p2.x, p1.y - p2.y) / std::sqrt(w * w + h * h);
        const int32_t bw = saturate(std::floor(w * e + 0.5));
        const int32_t bh = saturate(std::floor(h * e + 0.5));
        const _QELZVECTOR2 c = map.Convert(
            QelZVector2(double(r.left + int64_t(r.Width()) / 2), double(r.top + int64_t(r.Height()) / 2)));
        const int32_t cx = Round32(c.x), cy = Round32(c.y);
        const int64_t left = int64_t(cx) - bw / 2, top = int64_t(cy) - bh / 2;
        s.rect = QelZRect(Sat32(left), Sat32(top), Sat32(left + bw), Sat32(top + bh));
    }
    return 0;
}

int16_t QelZColorChart::ScanLine(const void* pixels) {
    const int32_t n = m_PatchScan.GetCount();
    if (n <= 0 || !pixels) return -1;
    const int32_t y = m_ScanLineY;
    bool any = false;
    for (int32_t i = 0; i < n && !any; ++i) any = m_PatchScan[i].rect.top <= y && y < m_PatchScan[i].rect.bottom;
    if (any) {
        int16_t st = 0;
        const std::shared_ptr<const QelZColorProfileCache> cache = m_Profile.GetConvertCache(nullptr, &st);
        if (!cache) return st != 0 ? st : int16_t(-1);
        const double tx = std::floor(m_Profile.m_dPointxMax + QelZMath::m_allowance);
        const int64_t t = std::isnan(tx) ? 0 : tx > double(INT32_MAX) ? INT32_MAX : tx < double(INT32_MIN) ? INT32_MIN : int64_t(tx);
        const FrontConvert conv{cache->m_FrontTbl.GetData(), cache->m_N,
                                m_Profile.m_bFrontMatrix ? cache->m_FrontMatrixINT : nullptr};
        const int64_t x0 = m_ScanRect.left, width = m_ScanRect.Width();
        const bool wide = m_ScanBits == 64;
        for (int32_t i = 0; i < n; ++i) {
            QelZColorPatchScan& s = m_PatchScan[i];
            if (!(s.rect.top <= y && y < s.rect.bottom)) continue;
            const int64_t from = std::max<int64_t>(int64_t(s.rect.left) - x0, 0);
            const int64_t to = std::min<int64_t>(int64_t(s.rect.right) - x0, width);
            for (int64_t x = from; x < to; ++x) {
                int32_t c[3];
                if (wide) {
                    const uint16_t* p = static_cast<const uint16_t*>(pixels) + 4 * x;
                    c[0] = p[0], c[1] = p[1], c[2] = p[2];
                } else {
                    const uint8_t* p = static_cast<const uint8_t*>(pixels) + 4 * x;
                    c[0] = p[0], c[1] = p[1], c[2] = p[2];
                }
                int32_t o[3];
                conv.Apply(c[0], c[1], c[2], o);
                if (!wide)  // an 8-bit channel holds at most 255
                    for (int k = 0; k < 3; ++k) o[k] = o[k] > 255 ? 255 : o[k];
                if (o[0] < t && o[1] < t && o[2] < t) {
                    s.sum.x += o[0];
                    s.sum.y += o[1];
                    s.sum.z += o[2];
                    ++s.count;
                } else {
                    ++s.rejected;
                }
            }
        }
    }
    ++m_ScanLineY;
    return 0;
}

int16_t QelZColorChart::EndLineScan() {
    for (int32_t i = 0; i < m_PatchScan.GetCount(); ++i) {
        QelZColorPatchScan& s = m_PatchScan[i];
        if (int64_t(s.count) < s.rect.Height() * s.rect.Width() * 9 / 10) s.count = 0;
    }
    return 0;
}

int16_t QelZColorChart::ScanFromTccb(QelZTccb* image, const QelZVector2* corners, const QelZColorProfile* profile) {
    if (!image) return -1;
    QelZRect rect = image->GetValidRect();
    if (rect.left > rect.right || rect.top > rect.bottom) rect = QelZRect();
    QelZTccbSequential* reader = image->BeginSequentialAccess(rect, 0, 0, 0, 17, nullptr, nullptr);
    if (!reader) return -1;
    int16_t st = BeginLineScan(rect, corners, image->GetPixelSize() * 8, profile);
    if (st == 0) {
        for (int64_t y = rect.top; y < rect.bottom && st == 0; ++y) {
            const void* line = reader->GetLine();
            st = line ? ScanLine(line) : int16_t(-1);
        }
        if (st == 0) st = EndLineScan();
    }
    QelZTccb::EndSequentialAccess(reader);
    return st;
}

int16_t QelZColorChart::WriteScanResult(QelZStorage* stream) const {
    if (!stream) return -1;
    QelZIniFileIOSection section;
    int16_t st = section.SetSectionName(kSection);
    if (st == 0) st = section.SetVector(kKeyArea, m_ScanArea, 4, -1);
    if (st == 0) st = section.SetINT32S(kKeyCount, m_PatchScan.GetCount(), -1);
    for (int32_t i = 0; i < m_PatchScan.GetCount() && st == 0; ++i) {
        char key[32];
        QelZFormatC(key, sizeof key, "PATCHSSCAN%03d", int(i));
        st = m_PatchScan[i].Write(&section, key);
    }
    if (st != 0) return st;
    QelZIniFileIO doc;
    st = doc.SetSection(&section, -1, 1);
    if (st != 0) return st;
    return doc.Write(stream, 0);
}

int16_t QelZColorChart::ReadScanResult(QelZStorage* stream, uint8_t asTarget) {
    if (!stream) return -1;
    QelZIniFileIO doc;
    int16_t st = doc.Read(stream);
    if (st != 0) return st;
    const QelZIniFileIOSection* section = doc.SearchSection(kSection, nullptr, 0, 1);
    if (!section) return -1;
    int32_t count = 0;
    if (section->SearchINT32S(kKeyCount, &count, 1) != 1) return -1;
    // Every scan needs an item of its own: the count is bounded by the section's items.
    if (count <= 0 || count > section->GetItemNum()) return -1;
    QelZBuffer<QelZColorPatchScan> scans(count);
    if (!scans.GetData()) return -1;
    for (int32_t i = 0; i < count && i < m_Patch.GetCount(); ++i) static_cast<QelZColorPatch&>(scans[i]) = m_Patch[i];
    _QELZVECTOR2 area[4];
    if (section->SearchVector(kKeyArea, area, 4) != 4) return -1;
    for (int32_t i = 0; i < count; ++i) {
        char key[32];
        QelZFormatC(key, sizeof key, "PATCHSSCAN%03d", int(i));
        st = scans[i].Read(section, key, asTarget);
        if (st != 0) return st;
    }
    QelZBuffer<QelZColorPatch> patches(m_Patch);
    if (patches.GetCount() != m_Patch.GetCount()) return -1;
    if (asTarget)
        for (int32_t i = 0; i < count && i < patches.GetCount(); ++i) patches[i].color = scans[i].color;
    m_PatchScan = scans;
    if (m_PatchScan.GetCount() != count) return -1;
    m_Patch = patches;
    for (int i = 0; i < 4; ++i) m_ScanArea[i] = area[i];
    if (asTarget) {
        m_bCIExyY = false;
        m_WhiteXYZ = {0, 0, 0};
        m_ToXYZ = QelZMatrix3::m_zero;
    }
    return 0;
}
