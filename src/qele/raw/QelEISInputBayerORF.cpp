#include "qele/raw/QelEISInputBayerORF.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "qelbh/jpeg/QelBHJLossLessDecoder.h"
#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qely/QelYProgressCancel.h"
#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/makernote/QelZTiffExifOlympus.h"
#include "qelz/runtime/QelZGlobalFlags.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

namespace {

using TD = QelEImageTypeDefine;

constexpr int32_t kMaxDimension = 0x10000;  // sides beyond 65536 are refused

// Camera types whose crop origin follows from the image and output sizes (d, e are half the
// differences): left = d + dx (or x when fixed), top = e + dy (or y).
struct SizeCrop {
    const char* type;
    bool fixed;
    int32_t x, y;
};
const SizeCrop kSizeCrops[] = {
    {"SX558", false, -6, 0}, {"SX756", false, -7, -1}, {"SX757", false, 4, 0},  {"D4842", false, -6, -1},
    {"SX852", false, 3, -1}, {"SX855", true, 8, 2},    {"D4364", true, 10, 2},  {"D4374", true, 10, 2},
};

// Camera types whose crop origin comes from the note's output offsets.
struct OffsetCrop {
    const char* type;
    int32_t left, top, add;
    bool packed10Test;
    bool compressed;
    bool scaledMax;
    bool ep1;
};
const OffsetCrop kOffsetCrops[] = {
    {"D4040", 36, 18, 2, false, false, false, false},
    {"D4041", 37, 40, 2, true, false, false, false},
    {"S0003", 37, 40, 2, true, false, false, false},
    {"S0009", 66, 54, 4, true, false, false, false},
    {"S0004", 33, 35, 3, true, false, false, false},
    {"TYPE#1_E410", 36, 24, 0, false, true, true, false},
    {"TYPE#1_E420", 36, 24, 0, false, true, true, false},
    {"TYPE#1_E510", 36, 24, 0, false, true, true, false},
    {"TYPE#1_E520", 36, 24, 0, false, true, true, false},
    {"TYPE#1_E3", 36, 24, 0, false, true, true, false},
    {"TYPE#1_E30", 36, 24, 0, false, true, true, false},
    {"TYPE#1_E620", 36, 24, 0, false, true, true, false},
    {"TYPE#1_E450", 36, 24, 0, false, true, true, false},
    {"TYPE#1_EP1", 36, 24, 0, false, true, false, true},
};

inline uint16_t Swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

// A file position as a signed 32-bit stream position; -1 when it does not fit.
inline int32_t Position(int64_t at) { return at < 0 || at > INT32_MAX ? -1 : int32_t(at); }

int16_t ReadAt(QelZStorage* s, int64_t at, void* dst, int32_t bytes) {
    const int32_t p = Position(at);
    if (p < 0) return -1;
    int16_t st = QelZStorageTools::SeekStorage(s, p, QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    return QelZStorageTools::ReadStorage(s, dst, bytes);
}

}  // namespace

QelEISInputBayerORF::QelEISInputBayerORF()
    : m_rectValid{0, 0, 0, 0},
      m_nColorAddress(0),
      m_nRowsPerStrip(0),
      m_nBitsPerSample(0),
      m_nFields(0),
      m_bBigEndian(true),
      m_bPacked10(false),
      m_bCompressed(false),
      m_bDecoderFailed(false),
      m_nNextLine(0),
      m_StreamWidth(0),
      m_StreamHeight(0),
      m_bScaledMax(false) {
    QelZTiffExifOlympus reader;
    SetTiffExif(&reader);
}

QelEISInputBayerORF::~QelEISInputBayerORF() {
    Close();
    m_pDecoder.reset();
    m_LineBytes.DeleteFunc();
    m_StripOffsets.DeleteFunc();
}

QelEImageServerInput* QelEISInputBayerORF::NewMySelf() const { return new (std::nothrow) QelEISInputBayerORF(); }

int16_t QelEISInputBayerORF::GetPixelMaxValueStatus(double* factor) const {
    if (!m_bScaledMax) return QelEISInputBayerBase::GetPixelMaxValueStatus(factor);
    if (factor) *factor = 0.95;
    return 1;
}

int16_t QelEISInputBayerORF::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                          _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                          QelEImageInfo* info) {
    int16_t st = QelEISInputBayerBase::OpenInternal(storage, requested, format, nullptr, min, max, info);
    if (st != 0) return st;
    if (!info) return -1;
    m_bScaledMax = false;
    m_bCompressed = false;
    m_bPacked10 = false;
    m_bDecoderFailed = false;
    m_pDecoder.reset();
    if (requested != TD::PF_DEFAULT && requested != TD::PF_GRAY16 && requested != TD::PF_BAYER) return -1;
    const QelZTiffExif* model = info->GetConstTiffExif();
    if (!model || model->GetObjectType() != 20) return -1;
    const QelZTiffExifOlympus* ol = static_cast<const QelZTiffExifOlympus*>(model);

    QelZString typeText;
    ol->GetCameraTYPE(&typeText);
    const char* type = typeText;
    if (!type) type = "";
    const int32_t w = model->GetImageWidth(0), h = model->GetImageLength(0);
    if (w < 1 || h < 1 || w > kMaxDimension || h > kMaxDimension) return -1;
    const _QELZRECT image{0, 0, w, h};
    if (imageRect) *imageRect = image;
    m_StreamWidth = w;
    m_StreamHeight = h;

    // The crop.
    int32_t ow = ol->GetOutputImageWidth(), oh = ol->GetOutputImageHeight();
    if (ow <= 0) ow = w - 16;
    if (oh <= 0) oh = h - 16;
    const int32_t d = (w - ow) / 2, e = (h - oh) / 2;
    int64_t left = d, top = e;
    bool packed10Test = false, ep1 = false;
    bool matched = false;
    for (const SizeCrop& c : kSizeCrops) {
        if (strcasecmp(type, c.type) != 0) continue;
        left = c.fixed ? c.x : int64_t(d) + c.x;
        top = c.fixed ? c.y : int64_t(e) + c.y;
        matched = true;
        break;
    }
    if (!matched) {
        for (const OffsetCrop& c : kOffsetCrops) {
            if (strcasecmp(type, c.type) != 0) continue;
            const int32_t ox = ol->GetOutputImageOffsetX(), oy = ol->GetOutputImageOffsetY();
            if (ox != -1 && oy != -1) {
                left = int64_t(ox) + c.add;
                top = int64_t(oy) + c.add;
            } else {
                left = c.left;
                top = c.top;
            }
            packed10Test = c.packed10Test;
            m_bCompressed = c.compressed;
            m_bScaledMax = c.scaledMax;
            ep1 = c.ep1;
            break;
        }
    }
    {
        const int64_t right = left + ow, bottom = top + oh;
        int64_t l = std::max<int64_t>(left, 0), t = std::max<int64_t>(top, 0);
        int64_t r = std::min<int64_t>(right, w), b = std::min<int64_t>(bottom, h);
        if (l >= r || t >= b) l = t = r = b = 0;
        m_rectValid = _QELZRECT{int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
    }
    if (packed10Test) {
        QelZBuffer<uint32_t> counts;
        const int32_t rps = model->GetRowsPerStrip(0);
        if (model->GetStripByteCounts(&counts, 0) == 0 && counts.GetCount() >= 1 && rps > 0 &&
            int64_t(counts.GetData()[0]) == int64_t(rps) * ((w + 9) / 10) * 16)
            m_bPacked10 = true;
    }

    // The record.
    QelERawInfo raw;
    if (const QelERawInfo* had = GetRawInfo(info)) raw = *had;
    raw.m_bValidVirticalTMC = true;
    raw.m_nVirticalTMC1 = raw.m_nVirticalTMC2 = 0;
    double gain = 1.0;
    if (ol->GetDigitalGain(&gain) != 0 || !(gain > 0)) gain = 1.0;
    if (m_bScaledMax) {
        if (max) {
            max->b = uint16_t(max->b * 80u / 100u);
            max->g = uint16_t(max->g * 80u / 100u);
            max->r = uint16_t(max->r * 80u / 100u);
        }
        gain *= 0.8;
    } else if (ep1) {
        QelZBuffer<int16_t> c;
        uint16_t ob[4] = {0, 0, 0, 0};
        if (ol->GetCharacteristics(&c) == 0 && c.GetCount() >= 2 && ol->GetOBCorrect(ob) == 0) {
            const int32_t c0 = c.GetData()[0], c1 = c.GetData()[1];
            const int32_t black = (int32_t(ob[0]) + ob[1] + ob[2] + ob[3]) / 4;
            // A zero divisor keeps the digital gain; a white level must be positive.
            if (c1 != 0) gain = double(c0 - black) * 0.18 * 0.8 / double(c1);
            if (max && c0 > 0) max->b = max->g = max->r = uint16_t(c0);
        }
    }
    raw.m_dBrightnessGain = gain;
    raw.m_bValidBrightnessGain = true;

    double red = 1.0, blue = 1.0;
    if (ol->GetWhiteBalance(&red, &blue) == 0) {
        raw.m_WBCamera.m_bValid = true;
        raw.m_WBCamera.m_dGainR = red;
        raw.m_WBCamera.m_dGainB = blue;
    }
    if (QelZGlobalFlags::m_bORFWBCorrection) {
        struct Preset {
            int16_t (QelZTiffExifOlympus::*get)(double*, double*) const;
            int32_t slot;
            double kelvin, delta;
        } const presets[] = {
            {&QelZTiffExifOlympus::Get5300KGain, QelERawInfo::WB_SLOT_FINE, 5300, 0.003},
            {&QelZTiffExifOlympus::Get6000KGain, QelERawInfo::WB_SLOT_CLOUDY, 6000, 0.003},
            {&QelZTiffExifOlympus::Get7300KGain, QelERawInfo::WB_SLOT_SHADY, 7300, 0.0},
            {&QelZTiffExifOlympus::Get3000KGain, QelERawInfo::WB_SLOT_TUNGSTEN, 3000, 0.0},
        };
        for (const Preset& p : presets) {
            double r = 1.0, b = 1.0;
            if ((ol->*p.get)(&r, &b) != 0) continue;
            QelERawInfoWB& wb = raw.m_WBPreset[p.slot].m_WB;
            wb.m_bValid = true;
            wb.m_dGainR = r;
            wb.m_dGainB = b;
            wb.m_dKelvin = p.kelvin;
            wb.m_dDeltaUV = p.delta;
        }
    }
    uint16_t ob[4] = {0, 0, 0, 0};
    if (ol->GetOBCorrect(ob) == 0) {
        const int32_t bits = ol->GetValidBitsPerPixel();
        for (int i = 0; i < 4; ++i) {
            uint32_t v = ob[i];
            if (bits > 0 && bits < 12) v = (v << (12 - bits)) & 0xFFFF;
            else if (bits > 12) v = bits - 12 >= 16 ? 0 : v >> (bits - 12);
            raw.m_nOBLevel[i] = uint16_t(v);
        }
        raw.m_bValidOBLevel = true;
    }
    _QELZMATRIX3 m;
    if (ol->GetColorMatrix(&m) == 0) {
        for (int slot : {0, 7}) {
            raw.m_CM[slot].m_bValid = true;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) raw.m_CM[slot].m_Matrix[r][c] = m.At(r, c);
        }
    }
    QelZBuffer<float> a;
    if (ol->GetDistortionInfo(&a) == 0 && a.GetCount() >= 4) {
        const double a0 = a.GetData()[0], a1 = a.GetData()[1], a2 = a.GetData()[2], a3 = a.GetData()[3];
        _QELZVECTOR2 points[101];
        int32_t count = 0;
        points[count++] = _QELZVECTOR2{0.0, 0.0};
        double previous = 0.0;
        for (int32_t i = 1; i <= 100; ++i) {
            const double ei = 2.0 * i / 100.0;
            const double t = a3 * ei;
            const double t2 = t * t;
            const double r = t + a0 * t * t2 + a1 * t * t2 * t2 + a2 * t * t2 * t2 * t2;
            if (!(r > previous)) break;
            points[count++] = _QELZVECTOR2{ei, (r - ei) / ei};
            previous = r;
        }
        QelZCnvPolyLine curve;
        if (curve.SetPoint(points, count, 1) != 0) curve.SetPoint(nullptr, 0, 0);
        const double dx = double(m_rectValid.right) - m_rectValid.left;
        const double dy = double(m_rectValid.bottom) - m_rectValid.top;
        const double length = std::sqrt(dx * dx + dy * dy);
        if (curve.GetPointNum() > 1 && length > 0) {
            raw.m_LensDistortionCurve = curve;
            raw.m_dLensDistortionLength = length;
            raw.m_bLensDistortionFlag1 = raw.m_bLensDistortionFlag2 = false;
            raw.m_bValidLensDistortion = true;
        } else {
            raw.m_LensDistortionCurve.SetPoint(nullptr, 0, 0);
            raw.m_dLensDistortionLength = 0;
            raw.m_bLensDistortionFlag1 = raw.m_bLensDistortionFlag2 = false;
            raw.m_bValidLensDistortion = false;
        }
    }
    st = SetRawInfo(info, raw);
    if (st != 0) return st;

    // The strips.
    st = model->GetStripOffsets(&m_StripOffsets, 0);
    if (st != 0) return st;
    if (m_StripOffsets.GetCount() < 1) return -1;
    m_nRowsPerStrip = m_bPacked10 && m_StripOffsets.GetCount() == 1 ? h : model->GetRowsPerStrip(0);
    if (m_nRowsPerStrip <= 0) return -1;
    m_nFields = 1;
    m_nBitsPerSample = 0;
    if (!m_bCompressed) {
        m_nBitsPerSample = model->GetBitsPerSample(0);
        if (m_nBitsPerSample != 12 && m_nBitsPerSample != 16) return -1;
        if (model->GetSamplesPerPixel(0) != 1) return -1;
        const int32_t fields = ol->GetNumOfField();
        m_nFields = fields > 0 ? fields : 1;
    }
    switch (model->GetExifCFATopLeftColor()) {
        case 1: m_nColorAddress = 1; break;
        case 2: m_nColorAddress = 2; break;
        case 3: m_nColorAddress = 3; break;
        default: m_nColorAddress = 0; break;
    }
    m_bBigEndian = model->IsIndeanBig() != 0;
    // One line's bytes in any layout, and a packed-10 span of a narrow image (whole blocks).
    const int32_t bytes = std::max({2 * w, ((w + 9) / 10) * 16 + 16, 3 * ((w + 1) / 2)});
    if (!m_LineBytes.NewFunc(bytes, 1)) return -1;
    return 0;
}

int16_t QelEISInputBayerORF::CloseInternal() {
    m_LineBytes.DeleteFunc();
    m_pDecoder.reset();
    // A failed stream is tried again by the next open.
    m_bDecoderFailed = false;
    return 0;
}

int16_t QelEISInputBayerORF::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    int16_t st = QelEISInputBayerBase::OpenSequentialRead(rect, progress);
    if (st != 0) return st;
    if (!m_bCompressed) return 0;
    if (m_pDecoder) st = -5;
    else if (m_bDecoderFailed) st = -4;
    else if (m_StripOffsets.GetCount() != 1) st = -3;
    else {
        const int64_t at = int64_t(m_StripOffsets.GetData()[0]) + 7;
        st = Position(at) < 0 ? int16_t(-1)
                              : QelZStorageTools::SeekStorage(m_pStorage, Position(at), QelZStorage::FROM_BEGIN);
        if (st == 0) {
            std::unique_ptr<QelBHJLossLessDecoder> d(new (std::nothrow) QelBHJLossLessDecoder());
            if (d && d->Open4Olympus(m_pStorage, QelZSize(m_StreamWidth, m_StreamHeight))) {
                m_pDecoder = std::move(d);
                m_nNextLine = 0;
                return 0;
            }
            st = -1;
        }
    }
    if (st != -5) m_bDecoderFailed = true;
    QelEISInputBayerBase::CloseSequentialRead();
    return st;
}

int16_t QelEISInputBayerORF::CloseSequentialRead() {
    m_pDecoder.reset();
    return QelEISInputBayerBase::CloseSequentialRead();
}

int16_t QelEISInputBayerORF::ReadCompressed(uint16_t* dst, int32_t x0, int32_t n, int32_t y) {
    if (!m_pDecoder) return -3;
    if (y > m_nNextLine) {
        QelYProgressCancel cancel(m_pProgress);
        while (m_nNextLine < y) {
            if (cancel.CheckCancel()) return 1;
            if (!m_pDecoder->ReadLine(nullptr, 0, -1)) return -1;
            ++m_nNextLine;
        }
    }
    if (y != m_nNextLine) return -1;
    if (!m_pDecoder->ReadLine(dst, x0, n)) return -2;
    ++m_nNextLine;
    return 0;
}

int16_t QelEISInputBayerORF::ReadUncompressed(QelZStorage* storage, uint16_t* dst, int32_t width, int32_t x0,
                                              int32_t n, int32_t y) {
    const int32_t strips = m_StripOffsets.GetCount();
    int64_t strip, line;
    if (m_nFields > 1) {
        const int32_t f = y % m_nFields;
        const int32_t yy = y / m_nFields;
        strip = yy / m_nRowsPerStrip + int64_t(f) * strips / m_nFields;
        line = yy % m_nRowsPerStrip;
    } else {
        strip = y / m_nRowsPerStrip;
        line = y % m_nRowsPerStrip;
    }
    if (strip >= strips) return -1;
    const int64_t base = int64_t(m_StripOffsets.GetData()[strip]);
    uint8_t* buf = m_LineBytes.GetData();
    if (!buf) return -1;
    if (m_bPacked10) {
        const int64_t lineBytes = int64_t((width + 9) / 10) * 16;
        const int32_t first = x0 / 10, last = (x0 + n - 1) / 10;
        const int32_t bytes = (last - first + 1) * 16;
        if (bytes > m_LineBytes.GetCount()) return -1;
        const int16_t st = ReadAt(storage, base + line * lineBytes + 16 * int64_t(first), buf, bytes);
        if (st != 0) return st;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = x0 + i;
            const uint8_t* block = buf + (x / 10 - first) * 16;
            const int32_t k = x % 10;
            const uint8_t* g = block + 3 * (k / 2);
            dst[i] = (k & 1) ? uint16_t((g[1] >> 4) + g[2] * 16) : uint16_t(g[0] + (g[1] & 0x0F) * 256);
        }
        return 0;
    }
    if (m_nBitsPerSample == 12) {
        const int64_t lineBytes = (12 * int64_t(width) + 7) / 8;
        const int32_t firstPair = x0 / 2, lastPair = (x0 + n - 1) / 2;
        int64_t bytes = 3 * int64_t(lastPair - firstPair + 1);
        // The last pair of an odd width is cut short in the file.
        bytes = std::min<int64_t>(bytes, lineBytes - 3 * int64_t(firstPair));
        if (bytes <= 0 || bytes + 3 > m_LineBytes.GetCount()) return -1;
        std::memset(buf, 0, size_t(bytes) + 3);
        const int16_t st = ReadAt(storage, base + line * lineBytes + 3 * int64_t(firstPair), buf, int32_t(bytes));
        if (st != 0) return st;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = x0 + i;
            const uint8_t* p = buf + 3 * (x / 2 - firstPair);
            dst[i] = (x & 1) ? uint16_t((p[1] & 0x0F) * 256 + p[2]) : uint16_t(p[0] * 16 + (p[1] >> 4));
        }
        return 0;
    }
    const int16_t st = ReadAt(storage, base + line * 2 * int64_t(width) + 2 * int64_t(x0), dst, 2 * n);
    if (st != 0) return st;
    for (int32_t i = 0; i < n; ++i) {
        uint16_t v = dst[i];
        // The words are in the file's byte order; the host's is little-endian.
        if (m_bBigEndian) v = Swap16(v);
        dst[i] = uint16_t(v >> 4);
    }
    return 0;
}

int16_t QelEISInputBayerORF::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT, const QelZRect& imageRect,
                                             const QelZRect& readRect, const _QELZPIXEL64&, const _QELZPIXEL64&,
                                             int32_t y) {
    if (!out) return 0;
    const int32_t n = readRect.right - readRect.left;
    const int32_t x0 = readRect.left - imageRect.left;
    const int32_t width = imageRect.right - imageRect.left;
    if (n <= 0 || x0 < 0 || x0 + n > width) return -1;
    if (m_nFields > 1 && storage) storage->SetFileReadPattern(0, kReadHintBytes, 0);
    uint16_t* dst = static_cast<uint16_t*>(out);
    if (m_bCompressed) return ReadCompressed(dst, x0, n, y);
    if (!storage) return -1;
    return ReadUncompressed(storage, dst, width, x0, n, y);
}

QelZFileFormatChecker* QelEISInputBayerORF::ZizuvoroNewInstanceSelf() {
    return new (std::nothrow) QelEISInputBayerORF();
}

QelZString QelEISInputBayerORF::ZizuvoroGetFileExtSelf() const { return QelZString("ORF"); }

bool QelEISInputBayerORF::ZizuvoroPreCheckSelf(const unsigned char* bytes) {
    if (!bytes) return false;
    QelZBuffer<uint8_t> head(512);
    if (!head.GetData()) return false;
    std::memcpy(head.GetData(), bytes, 512);
    return QelZTiffExifOlympus::PreCheckORF(head) == 0;
}

bool QelEISInputBayerORF::ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) {
    QelZTiffExifOlympus reader;
    int32_t n = -1;
    if (reader.IsValidORF(&storage, &n) != 0) return false;
    value = uint64_t(int64_t(n));
    return true;
}
