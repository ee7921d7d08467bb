#include "qele/raw/QelEISInputBayerNEF.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qele/raw/QelERawPacking.h"
#include "qely/QelYProgressCancel.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"

namespace {

using TD = QelEImageTypeDefine;

constexpr int32_t kFormatUncompressed = 1;
constexpr int32_t kFormatTenIn16 = 34714;

struct Rects {
    _QELZRECT valid;
    _QELZRECT active;  // empty: none
};

// The valid and active rectangles of a camera at an image size.
Rects CameraRects(int32_t id, int32_t W, int32_t H) {
    const _QELZRECT none{0, 0, 0, 0};
    const Rects def{{8, 8, W - 8, H - 8}, none};
    auto v = [&](int32_t l, int32_t t, int32_t r, int32_t b) { return Rects{{l, t, r, b}, none}; };
    auto va = [&](int32_t l, int32_t t, int32_t r, int32_t b, _QELZRECT a) { return Rects{{l, t, r, b}, a}; };
    switch (id) {
        case 0:
        case 2: return v(6, 6, 2006, 1318);
        case 1: return v(6, 7, 4022, 1315);
        case 3: return W > 4000 ? v(15, 10, 4303, 2858) : v(9, 9, 3225, 2145);
        case 4: return v(15, 9, 2479, 1641);
        case 5: return v(13, 12, 3021, 2012);
        case 6:
        case 8:
        case 9: return v(15, 7, 3023, 2007);
        case 7: return v(16, 9, 2480, 1641);
        case 10:
        case 12: return v(16, 12, 3888, 2604);
        case 11: return W > 4000 ? v(16, 10, 4304, 2858) : v(10, 9, 3226, 2145);
        case 13: return v(16, 9, 3024, 2009);
        case 14:
        case 17:
        case 23: return v(14, 9, 3886, 2601);
        case 15:
        case 24:
            if (W == 4288) return va(15, 6, 4271, 2838, {2, 0, 4286, H});
            if (W == 3584) return H > 2400 ? v(15, 6, 3567, 2838) : v(15, 6, 3567, 2374);
            if (W == 2816) return va(15, 10, 2799, 1858, {0, 0, W, 1868});
            return def;
        case 16:
        case 22: return va(15, 10, 4303, 2858, {0, 0, 4319, H});
        case 18:
            if (W > 4200) return va(15, 6, 4271, 2838, {4, 0, 4284, H});
            if (W > 3400) return v(15, 6, 3567, 2838);
            if (W > 2700) return va(15, 10, 2799, 1858, {0, 0, W, 1868});
            return def;
        case 19:
        case 21: return va(11, 10, 4299, 2858, {0, 0, 4309, H});
        case 102: return v(5, 1, 3269, 2449);
        case 103: return v(5, 1, 2597, 1945);
        case 104:
        case 105: return v(5, 2, 3269, 2450);
        case 106: return v(9, 3, 4233, 3171);
        default: return def;
    }
}


int32_t SelectorOf(int32_t lineFormat) {
    switch (lineFormat) {
        case 34716: return 2;
        case 34717: return 1;
        case 34715: return 3;
        default: return 0;
    }
}

bool Compressed(int32_t lineFormat) {
    return lineFormat == 34713 || lineFormat == 34715 || lineFormat == 34716 || lineFormat == 34717;
}

}  // namespace

std::atomic<QelEISInputBayerNEFGetWB*> QelEISInputBayerNEF::m_pClassGetWB{nullptr};

const uint8_t QelEISInputBayerNEF::s_ToneTbl_E8700[256] = {
    0,   5,   9,   14,  19,  24,  29,  34,  39,  44,  48,  53,  57,  61,  65,  68,  72,  75,  78,  81,  84,  87,
    89,  92,  94,  97,  99,  101, 104, 106, 108, 110, 112, 114, 116, 118, 119, 121, 123, 125, 126, 128, 130, 131,
    133, 135, 136, 138, 139, 141, 142, 144, 145, 146, 148, 149, 151, 152, 153, 155, 156, 157, 158, 160, 161, 162,
    163, 165, 166, 167, 168, 169, 170, 171, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186,
    187, 188, 189, 189, 190, 191, 192, 193, 194, 195, 196, 196, 197, 198, 199, 200, 200, 201, 202, 203, 203, 204,
    205, 206, 206, 207, 208, 208, 209, 210, 210, 211, 212, 212, 213, 213, 214, 215, 215, 216, 216, 217, 218, 218,
    219, 219, 220, 220, 221, 221, 222, 222, 223, 223, 224, 224, 225, 225, 226, 226, 227, 227, 228, 228, 228, 229,
    229, 230, 230, 230, 231, 231, 232, 232, 232, 233, 233, 234, 234, 234, 235, 235, 235, 236, 236, 236, 237, 237,
    237, 238, 238, 238, 238, 239, 239, 239, 240, 240, 240, 240, 241, 241, 241, 242, 242, 242, 242, 243, 243, 243,
    243, 244, 244, 244, 244, 245, 245, 245, 245, 246, 246, 246, 246, 246, 247, 247, 247, 247, 248, 248, 248, 248,
    248, 249, 249, 249, 249, 249, 250, 250, 250, 250, 250, 251, 251, 251, 251, 251, 252, 252, 252, 252, 252, 252,
    253, 253, 253, 253, 253, 254, 254, 254, 254, 254, 254, 255, 255, 255,
};

QelEISInputBayerNEF::QelEISInputBayerNEF()
    : m_rcValid{0, 0, 0, 0},
      m_nColorAddress(0),
      m_nRowsPerStrip(0),
      m_nBitsPerSample(0),
      m_nLineFormat(-1),
      m_bBigEndian(1),
      m_nNextLine(0),
      m_nCameraID(-1) {
    QelZTiffExifNikon nikon;
    SetTiffExif(&nikon);
}

QelEISInputBayerNEF::~QelEISInputBayerNEF() {
    Close();
    ReleaseDecompressor();
}

QelEImageServerInput* QelEISInputBayerNEF::NewMySelf() const { return new (std::nothrow) QelEISInputBayerNEF(); }

int32_t QelEISInputBayerNEF::LineFormatOf(int32_t rawFormat) {
    switch (rawFormat) {
        case 1: return kFormatTenIn16;
        case 2: return 34713;
        case 3: return 34717;
        case 5: return 34716;
        case 6: return 34715;
        case -2: return -1;
        default: return kFormatUncompressed;
    }
}

int32_t QelEISInputBayerNEF::GetAspectType() const {
    const QelEImageInfo* info = GetImageInfoPtr();
    const QelZTiffExif* exif = info ? info->GetConstTiffExif() : nullptr;
    if (!exif || exif->GetObjectType() != 50) return 0;
    return static_cast<const QelZTiffExifNikon*>(exif)->GetCameraID() == 1 ? 1 : 0;
}

bool QelEISInputBayerNEF::IsOverheadPartialGet() const { return Compressed(m_nLineFormat); }

int16_t QelEISInputBayerNEF::GetPixelMaxValueStatus(double* factor) const {
    if (factor) {
        const int32_t id = m_nCameraID;
        *factor = (id == 15 || id == 16 || id == 18 || id == 20 || id == 24) ? 0.9 : 1.0;
    }
    return 2;
}

void QelEISInputBayerNEF::ReleaseDecompressor() {
    QelZDecompressorNikon* d = m_Decompressor.Get();
    if (d) d->Close();
    m_Decompressor = QelZObjContainer<QelZDecompressorNikon>();
}

// ---------------------------------------------------------------------------------------------
// Open

int16_t QelEISInputBayerNEF::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                          _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                          QelEImageInfo* info) {
    ReleaseDecompressor();
    m_nLineFormat = -1;
    int16_t st = QelEISInputBayerBase::OpenInternal(storage, requested, format, imageRect, min, max, info);
    if (st != 0 || !info) return st;
    if (requested != TD::PF_DEFAULT && requested != TD::PF_GRAY16 && requested != TD::PF_BAYER) return -1;
    const QelZTiffExif* model = info->GetConstTiffExif();
    if (!model || model->GetObjectType() != 50) return -1;
    const QelZTiffExifNikon* nikon = static_cast<const QelZTiffExifNikon*>(model);
    m_nCameraID = nikon->GetCameraID();
    if (m_nCameraID == -1) return -1;
    const int32_t sub = nikon->GetRawImageSubIFDNo();
    const int32_t W = nikon->GetSubImageWidth(sub);
    const int32_t H = nikon->GetSubImageLength(sub);
    // Sides beyond 65536 are refused: the line buffers are sized by the width.
    if (W <= 0 || H <= 0 || W > 65536 || H > 65536) return -1;
    const _QELZRECT image{0, 0, W, H};
    if (imageRect) *imageRect = image;
    const double adjust = nikon->GetWBAdjust();
    // Valid and active rectangles.
    const Rects rects = CameraRects(m_nCameraID, W, H);
    m_rcValid = ClipValidRect(rects.valid, W, H);
    if (rects.active.right > rects.active.left && rects.active.bottom > rects.active.top)
        SetImageActiveRect(&rects.active);
    // Sample width.
    m_nBitsPerSample = nikon->GetSubBitsPerSample(sub);
    if (m_nBitsPerSample != 12 && m_nBitsPerSample != 14) return -1;
    if (m_nBitsPerSample == 14 && max) *max = _QELZPIXEL64{16383, 16383, 16383, 16383};
    // Raw info.
    {
        QelERawInfo raw;
        if (const QelERawInfo* attached = GetRawInfo(info)) raw = *attached;
        double gR = 1.0, gB = 1.0, level = 1.0;
        bool ok = false;
        if (QelEISInputBayerNEFGetWB* hook = m_pClassGetWB.load())
            ok = hook->GetWB(m_nCameraID, storage, &gR, &gB, &level) == 0;
        if (!ok) ok = nikon->GetWhiteBalance(&gR, &gB, &level) == 0;
        raw.m_bValidBrightnessGain = true;
        if (ok) {
            raw.m_dBrightnessGain = adjust * level;
            raw.m_WBCamera.m_bValid = true;
            raw.m_WBCamera.m_dGainR = gR;
            raw.m_WBCamera.m_dGainB = gB;
        } else {
            raw.m_dBrightnessGain = level;
        }
        raw.m_bValidVirticalTMC = true;
        raw.m_nVirticalTMC1 = 0;
        raw.m_nVirticalTMC2 = 0;
        uint16_t ob[4] = {0, 0, 0, 0};
        if (nikon->GetOBCorrect(ob) == 0) {
            raw.m_bValidOBLevel = true;
            for (int i = 0; i < 4; ++i) raw.m_nOBLevel[i] = ob[i];
        }
        _QELZMATRIX3 m{};
        if (nikon->GetColorMatrix(&m) == 0) {
            for (int slot : {0, 7}) {
                raw.m_CM[slot].m_bValid = true;
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) raw.m_CM[slot].m_Matrix[r][c] = m.At(r, c);
            }
        }
        if (m_nCameraID == 102) {
            _QELZVECTOR2 points[256];
            for (int i = 0; i < 256; ++i) points[i] = _QELZVECTOR2{i / 255.0, s_ToneTbl_E8700[i] / 255.0};
            QelZCnvPolyLine curve;
            curve.SetPoint(points, 256, 0);
            raw.m_bValidToneCurve = curve.GetPointNum() > 1;
            raw.m_ToneCurve = raw.m_bValidToneCurve ? curve : QelZCnvPolyLine();
        }
        st = SetRawInfo(info, raw);
        if (st != 0) return st;
    }
    // Strips.
    m_StripOffsets.DeleteFunc();
    m_StripByteCounts.DeleteFunc();
    st = nikon->GetSubStripOffsets(&m_StripOffsets, sub);
    if (st != 0) return st;
    if (nikon->GetSubStripByteCounts(&m_StripByteCounts, sub) != 0) m_StripByteCounts.DeleteFunc();
    m_nRowsPerStrip = nikon->GetSubRowsPerStrip(sub);
    const int32_t spp = nikon->GetSubSamplesPerPixel(sub);
    if (m_nRowsPerStrip <= 0 || (spp != 1 && spp != INT32_MIN)) return -1;
    if (m_StripOffsets.GetCount() <= 0) return -1;
    const int64_t length = storage->GetLength();
    if (TwoFields()) {
        // Two fields: even rows from the first strip offset on, odd rows half an image later.
        const int64_t rowBytes = (int64_t(W) * m_nBitsPerSample + 7) / 8;
        const int64_t o = m_StripOffsets.GetData()[0];
        const int64_t second = o + rowBytes * (H / 2);
        if (H < 2 || second > length || second > UINT32_MAX) return -1;
        m_nRowsPerStrip = H / 2;
        if (!m_StripOffsets.NewFunc(2, 1)) return -1;
        m_StripOffsets.GetData()[0] = uint32_t(o);
        m_StripOffsets.GetData()[1] = uint32_t(second);
    }
    // Colour address.
    if (m_nCameraID == 106) {
        m_nColorAddress = 0;
    } else {
        const int32_t code = nikon->GetSubCFATopLeftColor(sub);
        m_nColorAddress = code >= 0 && code <= 3 ? code : (m_nCameraID >= 102 && m_nCameraID <= 105 ? 3 : 0);
    }
    m_bBigEndian = nikon->IsIndeanBig();
    m_nLineFormat = LineFormatOf(nikon->GetRawFormat(nullptr));
    // The line buffer: one decoded line, or the bytes of the widest read of the stored forms.
    int64_t bytes = 2 * int64_t(W);
    bytes = std::max(bytes, QelERawPacking::TenIn16RowBytes(W));
    bytes = std::max(bytes, ((12 * int64_t(W) + 7) / 8 + 15) & ~int64_t(3));
    if (bytes > INT32_MAX || !m_LineBuffer.NewFunc(int32_t(bytes), 1)) return -1;
    m_DecodeData = QelZTiffExifNikonDecodeData();
    nikon->GetDecodeData(&m_DecodeData, m_nBitsPerSample);
    if (format) *format = requested == TD::PF_GRAY16 ? TD::PF_GRAY16 : TD::PF_BAYER;
    return 0;
}

int16_t QelEISInputBayerNEF::CloseInternal() {
    ReleaseDecompressor();
    m_LineBuffer.DeleteFunc();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Sequential read

int16_t QelEISInputBayerNEF::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    if (m_nLineFormat == -1) return -1;
    int16_t st = QelEISInputBayerBase::OpenSequentialRead(rect, progress);
    if (st != 0) return st;
    ReleaseDecompressor();
    st = -1;
    if (m_StripOffsets.GetCount() > 0 && m_StripOffsets.GetData()[0] <= uint32_t(INT32_MAX)) {
        st = QelZStorageTools::SeekStorage(m_pStorage, int32_t(m_StripOffsets.GetData()[0]), QelZStorage::FROM_BEGIN);
        if (st == 0) {
            QelZDecompressorNikon* d = new (std::nothrow) QelZDecompressorNikon();
            st = -1;
            if (d) {
                m_Decompressor = QelZObjContainer<QelZDecompressorNikon>(d);
                // Coded data never reach past the strip's byte count.
                const int64_t limit = m_StripByteCounts.GetCount() > 0 ? int64_t(m_StripByteCounts.GetData()[0]) : -1;
                st = d->Open(m_pStorage, &m_DecodeData, SelectorOf(m_nLineFormat), limit);
                if (st == 0) {
                    m_nNextLine = 0;
                    return 0;
                }
            }
        }
    }
    ReleaseDecompressor();
    QelEISInputBayerBase::CloseSequentialRead();
    return st;
}

int16_t QelEISInputBayerNEF::CloseSequentialRead() {
    ReleaseDecompressor();
    return QelEISInputBayerBase::CloseSequentialRead();
}

// ---------------------------------------------------------------------------------------------
// Lines

int16_t QelEISInputBayerNEF::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT, const QelZRect& imageRect,
                                             const QelZRect& readRect, const _QELZPIXEL64&, const _QELZPIXEL64&,
                                             int32_t row) {
    if (!out) return 0;
    const int32_t W = imageRect.right - imageRect.left;
    const int32_t x0 = readRect.left - imageRect.left;
    const int32_t n = readRect.right - readRect.left;
    if (n <= 0 || x0 < 0 || x0 + n > W || row < 0 || m_nRowsPerStrip <= 0) return -1;
    int32_t s = row / m_nRowsPerStrip, r = row % m_nRowsPerStrip;
    if (TwoFields()) {
        s = row % 2;
        r = row / 2;
    }
    if (s >= m_StripOffsets.GetCount()) return -1;
    const int64_t o = m_StripOffsets.GetData()[s];
    uint16_t* dst = static_cast<uint16_t*>(out);
    uint8_t* buf = m_LineBuffer.GetData();
    if (Compressed(m_nLineFormat)) return ReadCompressed(out, W, x0, n, row);
    if (!buf) return -1;
    int64_t first = 0, end = 0;
    if (m_nLineFormat == kFormatUncompressed) {
        if (m_nBitsPerSample == 14) {
            const int16_t st = QelERawPacking::ReadSpan(storage, o + 2 * int64_t(W) * r + 2 * int64_t(x0), 2 * int64_t(n),
                                                        reinterpret_cast<uint8_t*>(dst));
            if (st != 0) return st;
            if (m_bBigEndian)
                for (int32_t i = 0; i < n; ++i) dst[i] = uint16_t(dst[i] >> 8 | dst[i] << 8);
            return 0;
        }
        if (m_nBitsPerSample != 12) return -1;
        const int64_t rowBytes = (12 * int64_t(W) + 7) / 8;
        if (m_nCameraID == 106) {
            // Whole 32-bit words. The row's own bytes must be there; the rest of a last word that
            // reaches past the row is read where the file holds it, else taken as zeros.
            QelERawPacking::WordReversed12Range(x0, n, &first, &end);
            if (end - first > m_LineBuffer.GetCount()) return -1;
            const int64_t required = std::min(end, rowBytes) - first;
            const int16_t st =
                QelERawPacking::ReadSpan(storage, o + int64_t(r) * rowBytes + first, end - first, buf, required);
            if (st != 0) return st;
            QelERawPacking::WordReversed12(dst, buf, x0, n);
            return 0;
        }
        QelERawPacking::Pairs12Range(x0, n, &first, &end);
        if (end - first > m_LineBuffer.GetCount()) return -1;
        const int16_t st = QelERawPacking::ReadSpan(storage, o + int64_t(r) * rowBytes + first, end - first, buf);
        if (st != 0) return st;
        QelERawPacking::Pairs12(dst, buf, x0, n);
        return 0;
    }
    if (m_nLineFormat == kFormatTenIn16) {
        QelERawPacking::TenIn16Range(x0, n, &first, &end);
        if (end - first > m_LineBuffer.GetCount()) return -1;
        const int16_t st = QelERawPacking::ReadSpan(
            storage, o + int64_t(r) * QelERawPacking::TenIn16RowBytes(W) + first, end - first, buf);
        if (st != 0) return st;
        QelERawPacking::TenIn16(dst, buf, x0, n);
        return 0;
    }
    return -1;
}

int16_t QelEISInputBayerNEF::ReadCompressed(void* out, int32_t width, int32_t x0, int32_t n, int32_t row) {
    QelZDecompressorNikon* d = m_Decompressor.Get();
    uint16_t* line = reinterpret_cast<uint16_t*>(m_LineBuffer.GetData());
    if (!d || !line || 2 * int64_t(width) > m_LineBuffer.GetCount()) return -1;
    if (row < m_nNextLine) return -1;
    if (row > m_nNextLine) {
        QelYProgressCancel cancel(m_pProgress);
        while (row > m_nNextLine) {
            if (cancel.CheckCancel()) return 1;
            const int16_t st = d->Read(line, width);
            if (st != 0) return st;
            ++m_nNextLine;
        }
    }
    const int16_t st = d->Read(line, width);
    if (st != 0) return st;
    std::memcpy(out, line + x0, size_t(n) * 2);
    ++m_nNextLine;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Sub-images and cache key

QelZObjContainer<QelEImageServer> QelEISInputBayerNEF::CreateSubImageISInternal(QelZStorage* storage,
                                                                                const QelZTiffExif* model,
                                                                                _SUBIMAGE_KIND kind, int32_t pyramid) {
    QelZObjContainer<QelEImageServer> result =
        QelEISInputBayerBase::CreateSubImageISInternal(storage, model, kind, pyramid);
    if (result.Get() || !model || !(kind & 0xF00F1)) return result;
    return CreateSubImageISFromIFD0(storage, model, pyramid, TD::PF_DEFAULT);
}

int16_t QelEISInputBayerNEF::GetUniqKomaInfo(QelZCacheManKey* key, uint8_t* flag, const QelZTiffExif* exif,
                                             int32_t index) {
    if (!key || !flag || !exif || exif->GetObjectType() != 50) return -1;
    const QelZTiffExifNikon* nikon = static_cast<const QelZTiffExifNikon*>(exif);
    for (const char* p = "NIKON"; *p; ++p) key->Append16(uint16_t(int16_t(*p)));
    key->Append32(uint32_t(nikon->GetCameraID()));
    key->Append32(uint32_t(index));
    for (const QelZString& text : {nikon->GetExifDateTimeOriginal(), nikon->GetExifSubSecTimeOriginal()}) {
        const char* p = text;
        for (int32_t i = 0; p && i < text.GetLength(); ++i) key->Append16(uint16_t(int16_t(p[i])));
    }
    const int32_t serial = nikon->GetSerialNumber();
    const int32_t shots = nikon->GetShotCount();
    if (serial != -1 && shots != -1) {
        key->Append32(uint32_t(serial));
        key->Append32(uint32_t(shots));
        *flag = 1;
    } else {
        *flag = 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Recogniser

QelZFileFormatChecker* QelEISInputBayerNEF::ZizuvoroNewInstanceSelf() {
    return new (std::nothrow) QelEISInputBayerNEF();
}

QelZString QelEISInputBayerNEF::ZizuvoroGetFileExtSelf() const { return QelZString("NEF"); }

bool QelEISInputBayerNEF::ZizuvoroPreCheckSelf(const unsigned char* bytes) {
    if (!bytes) return false;
    QelZBuffer<uint8_t> head(512);
    if (!head.GetData()) return false;
    std::memcpy(head.GetData(), bytes, 512);
    return QelZTiffExifNikon::PreCheckNEF(head) == 0;
}

bool QelEISInputBayerNEF::ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) {
    QelZTiffExifNikon nikon;
    int32_t end = -1;
    if (nikon.IsValidNEF(&storage, &end) != 0) return false;
    value = uint64_t(int64_t(end));
    return true;
}
