#include "qele/demosaic/QelEISDevelopDefects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"

namespace {

constexpr QelEImageTypeDefine::_PIXEL_FORMAT kBayer = QelEImageTypeDefine::PF_BAYER;
constexpr QelEImageTypeDefine::_PIXEL_FORMAT kRGB48 = QelEImageTypeDefine::PF_BGR48;

// floor(v + 0.5) within the signed 32-bit range (NaN as lowest).
int32_t RoundClamp(double v, int32_t nanValue) {
    if (std::isnan(v)) return nanValue;
    const double r = std::floor(v + 0.5);
    if (r < -2147483648.0) return INT32_MIN;
    if (r > 2147483647.0) return INT32_MAX;
    return int32_t(r);
}

// The eight same-colour neighbours (dx, dy) of a green pixel and of a red or blue pixel, in the
// order of the neighbourhood lists.
constexpr int32_t kGreen[8][2] = {{0, -2}, {-1, -1}, {1, -1}, {-2, 0}, {2, 0}, {-1, 1}, {1, 1}, {0, 2}};
constexpr int32_t kRedBlue[8][2] = {{-2, -2}, {0, -2}, {2, -2}, {-2, 0}, {2, 0}, {-2, 2}, {0, 2}, {2, 2}};

// One line kind: RB lines have red or blue at even columns, G lines green at even columns.
template <int RankRB, int RankG>
int16_t HotLine(uint16_t* line, const uint16_t* const* src, int32_t width, bool rbLine, int32_t low, int32_t high,
                int32_t strength256) {
    int16_t result = 1;
    const int32_t rbParity = rbLine ? 0 : 1;
    for (int32_t x = 0; x < width; ++x) {
        const int32_t v = line[x];
        if (low < v && v < high) continue;
        const bool rb = (x & 1) == rbParity;
        const int32_t(*offsets)[2] = rb ? kRedBlue : kGreen;
        int32_t n[8];
        for (int i = 0; i < 8; ++i) n[i] = src[offsets[i][1]][x + offsets[i][0]];
        if (QelEISDevelopDefects::RemoveHotPixelRank(&line[x], n, rb ? RankRB : RankG, strength256) == 0) result = 0;
    }
    return result;
}

// FNV-1a over 32-bit values.
struct Digest {
    uint32_t h = 2166136261u;
    void Add(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 16777619u;
        }
    }
};

}  // namespace

QelEISDevelopDefects::QelEISDevelopDefects()
    : m_bAutoDefectsBySrc(1),
      m_RemoveLevel(REMOVE_LEVEL_OFF),
      m_LowRatio(-1.0),
      m_HighRatio(-1.0),
      m_Strength(0.5),
      m_Strength256(128),
      m_LowLimit(-1),
      m_HighLimit(-1),
      m_Rect{0, 0, 0, 0},
      m_NextLine(0) {}

QelEISDevelopDefects::~QelEISDevelopDefects() = default;

// ---- Settings ----

int16_t QelEISDevelopDefects::SetPixelDefects(const QelZPixelDefects* defects) {
    if (defects && defects->GetCount() > 0) {
        m_Defects = *defects;  // copies points and extent and rebuilds the row table
    } else {
        m_Defects.Clear();
    }
    m_bAutoDefectsBySrc = 0;
    return 0;
}

int16_t QelEISDevelopDefects::SetAutoDefectsBySrc(uint8_t on) {
    m_bAutoDefectsBySrc = on;
    return 0;
}

int16_t QelEISDevelopDefects::SetRemoveHotPixel(_REMOVE_LEVEL level, double lowRatio, double highRatio,
                                                double strength) {
    m_RemoveLevel = level;
    m_LowRatio = lowRatio;
    m_HighRatio = highRatio;
    m_Strength = strength;
    if (lowRatio < 0 && highRatio < 0) m_RemoveLevel = REMOVE_LEVEL_OFF;
    const int32_t s = RoundClamp(strength * 256.0, 0);
    m_Strength256 = s < 0 ? 0 : (s > 32767 ? 32767 : s);
    return 0;
}

int16_t QelEISDevelopDefects::SetSrc(QelEImageServer* source) {
    const int16_t st = QelEImageServerFilterBuffer::SetSrc(source);
    if (st != 0) return st;
    if (!m_bAutoDefectsBySrc || !source) return 0;
    const QelEImageInfo* info = static_cast<const QelEImageServer*>(source)->GetImageInfoPtr();
    const QelERawInfo* raw = info ? static_cast<const QelERawInfo*>(info->GetRawInfo()) : nullptr;
    if (!raw) return 0;
    const int16_t dst = SetPixelDefects(raw->m_bValidPixelDefects ? &raw->m_PixelDefects : nullptr);
    m_bAutoDefectsBySrc = 1;
    return dst;
}

// ---- Reading ----

int16_t QelEISDevelopDefects::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_OpenLock.Lock();
    const _PIXEL_FORMAT format = GetPixelFormat();
    if (format != kBayer && format != kRGB48) {
        m_OpenLock.Unlock();
        return -1;
    }
    if (HasDefects() || m_RemoveLevel != REMOVE_LEVEL_OFF) {
        const int16_t st = SetBufferSize(2, 2, 0);
        if (st != 0) {
            m_OpenLock.Unlock();
            return st;
        }
    }
    m_Rect = CalcDefaultRect(rect, 0);
    m_NextLine = m_Rect.top;
    const int16_t st = QelEImageServerFilterBuffer::OpenSequentialRead(&m_Rect, progress);
    if (st != 0) {
        m_OpenLock.Unlock();
        return st;
    }
    if (m_RemoveLevel != REMOVE_LEVEL_OFF) {
        const int32_t m = GetPixelMaxValue().b;
        m_LowLimit = m_LowRatio < 0 ? -1 : RoundClamp(m_LowRatio * m, INT32_MIN);
        m_HighLimit = m_HighRatio < 0 ? INT32_MAX : RoundClamp(m_HighRatio * m, INT32_MAX);
    }
    return 0;
}

int16_t QelEISDevelopDefects::GetLine(void* dst) {
    const int32_t y = m_NextLine;
    const int32_t left = m_Rect.left;
    const int64_t width64 = int64_t(m_Rect.right) - m_Rect.left;
    const int32_t width = width64 > 0 && width64 <= INT32_MAX ? int32_t(width64) : 0;
    int16_t st = QelEImageServerFilterBuffer::GetLine(dst);
    if (st != 0) return st;
    const bool bayer = GetPixelFormat() == kBayer;
    bool hotDone = false;
    int16_t result = 0;
    if (dst && HasDefects() && m_Defects.GetLineDefectsNum(y) > 0) {
        st = StartReference();
        if (st != 0) {
            result = st;
        } else {
            unsigned char** ref = ReferenceLine(0);
            if (!ref) {
                result = -1;
            } else if (bayer) {
                const uint16_t* const* lines = reinterpret_cast<const uint16_t* const*>(ref);
                // The status is not used: a defect without any good neighbour stays as it is.
                m_Defects.CorrectDefects(static_cast<uint16_t*>(dst), lines - 2, left, width, y);
                if (m_RemoveLevel != REMOVE_LEVEL_OFF)
                    RemoveHotPixelLine(static_cast<uint16_t*>(dst), lines, left, width, y);
                hotDone = true;
            } else {
                CorrectDefectsRGB48(static_cast<_QELZPIXEL48*>(dst), reinterpret_cast<const _QELZPIXEL48* const*>(ref),
                                    left, width, y);
            }
            EndReference();
        }
    }
    if (!hotDone && m_RemoveLevel != REMOVE_LEVEL_OFF && bayer && dst) {
        st = StartReference();
        if (st != 0) {
            result = st;
        } else {
            unsigned char** ref = ReferenceLine(0);
            if (!ref)
                result = -1;
            else
                RemoveHotPixelLine(static_cast<uint16_t*>(dst), reinterpret_cast<const uint16_t* const*>(ref), left,
                                   width, y);
            EndReference();
        }
    }
    ++m_NextLine;
    return result;
}

int16_t QelEISDevelopDefects::CloseSequentialRead() {
    const int16_t st = QelEImageServerFilterBuffer::CloseSequentialRead();
    m_NextLine = 0;
    m_OpenLock.Unlock();
    return st;
}

// ---- Map defects on RGB48 rows ----

void QelEISDevelopDefects::CorrectDefectsRGB48(_QELZPIXEL48* dst, const _QELZPIXEL48* const* src, int32_t left,
                                               int32_t width, int32_t row) const {
    const int32_t n = m_Defects.GetLineDefectsNum(row);
    if (n <= 0) return;
    const _QELZPIXELDEFECT_POINT* points = m_Defects.GetPoints();
    int32_t first = 0;
    // The row's points are contiguous in the sorted list; find the first of them.
    {
        const _QELZPIXELDEFECT_POINT* begin = points;
        const _QELZPIXELDEFECT_POINT* end = points + m_Defects.GetCount();
        const _QELZPIXELDEFECT_POINT* it = std::lower_bound(
            begin, end, row, [](const _QELZPIXELDEFECT_POINT& p, int32_t r) { return int32_t(p.y) < r; });
        first = int32_t(it - begin);
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t c = points[first + i].x;
        const int64_t ix = int64_t(c) - left;
        if (ix < 0 || ix >= width) continue;
        int32_t k = 0;
        uint32_t sum[3] = {0, 0, 0};
        // Adds the window pixel at (c + dx, row + dy) when it is inside the window and good.
        auto add = [&](int64_t dx, int32_t dy) {
            const int64_t at = ix + dx;
            if (at < -2 || at > int64_t(width) + 1) return;  // beyond the line window
            if (m_Defects.IsDefectPixel(int32_t(c + dx), row + dy)) return;
            const _QELZPIXEL48& p = src[dy][at];
            sum[0] += p.b;
            sum[1] += p.g;
            sum[2] += p.r;
            ++k;
        };
        auto write = [&]() {
            _QELZPIXEL48& d = dst[ix];
            d.b = uint16_t(sum[0] / uint32_t(k));
            d.g = uint16_t(sum[1] / uint32_t(k));
            d.r = uint16_t(sum[2] / uint32_t(k));
        };
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) add(dx, dy);
        bool done = k >= 4;
        if (!done && width > 2) {
            // The window ends two pixels beyond the line: no distance past that can add a pixel.
            const int64_t reach = std::max<int64_t>(ix + 2, int64_t(width) + 1 - ix);
            for (int64_t d = 2; d < width && d <= reach && !done; ++d) {
                add(d, 0);
                add(-d, 0);
                if (k >= 4) {
                    done = true;
                    break;
                }
                add(d, -1);
                add(d, 1);
                add(-d, -1);
                add(-d, 1);
                if (k >= 4) done = true;
            }
        }
        if (k > 0) write();
    }
}

// ---- Hot and dead pixels ----

int16_t QelEISDevelopDefects::RemoveHotPixelRank(uint16_t* v, const int32_t* n, int32_t rank, int32_t strength256) {
    int32_t s[8];
    std::memcpy(s, n, sizeof s);
    // Insertion sort of eight values: only candidates get here.
    for (int i = 1; i < 8; ++i) {
        const int32_t t = s[i];
        int j = i - 1;
        while (j >= 0 && s[j] > t) {
            s[j + 1] = s[j];
            --j;
        }
        s[j + 1] = t;
    }
    if (rank < 1) rank = 1;
    if (rank > 3) rank = 3;
    const int32_t lo = s[rank - 1];
    const int32_t hi = s[8 - rank];
    const int32_t t = (hi - lo) * strength256 / 256;
    const int32_t value = *v;
    if (value < lo - t) {
        *v = uint16_t(std::max(lo - t, 0));
        return 0;
    }
    if (value > hi + t) {
        *v = uint16_t(std::min(hi + t, 65535));
        return 0;
    }
    return 1;
}

int16_t QelEISDevelopDefects::RemoveHotPixel2(uint16_t* v, const int32_t* n, int32_t strength256) {
    return RemoveHotPixelRank(v, n, 2, strength256);
}

int16_t QelEISDevelopDefects::RemoveHotPixelLine(uint16_t* line, const uint16_t* const* src, int32_t left,
                                                 int32_t width, int32_t row) const {
    const int32_t level = m_RemoveLevel;
    if (level == REMOVE_LEVEL_OFF) return 1;
    if (level != 11 && level != 12 && level != 22 && level != 23 && level != 33) return -1;
    const _COLORADDRESS a = GetColorAddress();
    if (a < 0 || a > 3) return 1;  // four-colour codes and no code: nothing to do
    const int32_t first = (((row & 1) << 1) | (left & 1)) ^ a;
    const bool rbLine = first == 0 || first == 3;
    if (!line || !src || width <= 0) return 1;
    switch (level) {
        case 11: return HotLine<1, 1>(line, src, width, rbLine, m_LowLimit, m_HighLimit, m_Strength256);
        case 12: return HotLine<1, 2>(line, src, width, rbLine, m_LowLimit, m_HighLimit, m_Strength256);
        case 22: return HotLine<2, 2>(line, src, width, rbLine, m_LowLimit, m_HighLimit, m_Strength256);
        case 23: return HotLine<2, 3>(line, src, width, rbLine, m_LowLimit, m_HighLimit, m_Strength256);
        default: return HotLine<3, 3>(line, src, width, rbLine, m_LowLimit, m_HighLimit, m_Strength256);
    }
}

// ---- Cache key ----

int16_t QelEISDevelopDefects::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* regionKey,
                                             QelZRect* region) const {
    const int16_t st = GetCacheManKeyFromSrc(key, regionKey, region);
    if (st != 0 || !key) return st;
    QelZCacheManKey local;
    local.Append32(uint32_t(kObjectType));
    // After the type: the map's content and the hot-pixel settings, which change the pixels.
    Digest d;
    const int32_t count = m_Defects.GetCount();
    d.Add(uint32_t(m_Defects.GetMaxColumn()));
    d.Add(uint32_t(m_Defects.GetMaxRow()));
    const _QELZPIXELDEFECT_POINT* p = m_Defects.GetPoints();
    for (int32_t i = 0; p && i < count; ++i) d.Add((uint32_t(p[i].y) << 16) | p[i].x);
    local.Append32(uint32_t(count));
    local.Append32(d.h);
    local.Append32(uint32_t(m_RemoveLevel));
    if (m_RemoveLevel != REMOVE_LEVEL_OFF) {
        local.SetFLT64(m_LowRatio);
        local.SetFLT64(m_HighRatio);
        local.Append32(uint32_t(m_Strength256));
    }
    *key += local;
    if (regionKey && (regionKey->m_KeyA.m_nValue || regionKey->m_KeyB.m_nValue) && region && !region->IsEmpty()) {
        *regionKey += local;
        *region = QelZRect(int32_t(std::max<int64_t>(int64_t(region->left) - 2, INT32_MIN)),
                           int32_t(std::max<int64_t>(int64_t(region->top) - 2, INT32_MIN)),
                           int32_t(std::min<int64_t>(int64_t(region->right) + 2, INT32_MAX)),
                           int32_t(std::min<int64_t>(int64_t(region->bottom) + 2, INT32_MAX)));
    }
    return st;
}
