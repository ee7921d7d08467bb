#include "qele/raw/QelEISInputBayerKVR.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "qelbh/jpeg/QelBHJLossLessDecoder.h"
#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qely/QelYProgressCancel.h"
#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifTypeDefine.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/rawcodec/QelZPixelDefects.h"
#include "qelz/runtime/QelZMatrix3.h"

namespace {

using TD = QelEImageTypeDefine;

constexpr int32_t kMaxDimension = 0x10000;

const QelEISInputBayerKVR::BodyTables kBuiltInTables{};
std::atomic<const QelEISInputBayerKVR::BodyTables*> g_Tables{&kBuiltInTables};

_QELZRECT Intersect(const _QELZRECT& a, const _QELZRECT& b) {
    _QELZRECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) r = _QELZRECT{0, 0, 0, 0};
    return r;
}

// A maker-note picture level 0 to 6 as a level on which 3 is neutral; -1 for other values.
int32_t PictureLevel(int32_t v, bool saturation) {
    static const int32_t kLevel[7] = {1, 3, 5, 2, 4, 0, 6};
    if (v >= 0 && v <= 6) return kLevel[v];
    if (saturation && v == 65535) return 3;
    return -1;
}

const QelZTiffExifKorvan* KorvanOf(const QelZTiffExif* exif) {
    return exif && exif->GetObjectType() == QelZTiffExifKorvan::kObjectType
               ? static_cast<const QelZTiffExifKorvan*>(exif)
               : nullptr;
}

}  // namespace

bool QelEISInputBayerKVR::m_bValidWhiteLevelTag = true;

void QelEISInputBayerKVR::SetBodyTables(const BodyTables* tables) {
    g_Tables.store(tables ? tables : &kBuiltInTables, std::memory_order_release);
}

const QelEISInputBayerKVR::BodyTables& QelEISInputBayerKVR::GetBodyTables() {
    return *g_Tables.load(std::memory_order_acquire);
}

QelZString QelEISInputBayerKVR::GetDNGBody18CameraName() {
    const char* d = GetBodyTables().dngBody18Designation;
    if (!d || !*d) return QelZString();
    std::string name = "KORVAN ";
    name.append(d, std::min<size_t>(std::strlen(d), 4));
    name.resize(11, ' ');
    name.append(8, ' ');
    return QelZString(name.c_str());
}

QelEISInputBayerKVR::QelEISInputBayerKVR()
    : m_rectValid{0, 0, 0, 0},
      m_nRowsPerStrip(0),
      m_nCompression(0xFFFFFFFFu),
      m_nColorAddress(0),
      m_CompTable{},
      m_nImageWidth(0),
      m_nImageHeight(0),
      m_pDecoder(nullptr),
      m_bDecoderOwned(false),
      m_bDecoderFailed(false),
      m_nLineCounter(0),
      m_bValidLevelTbl(false) {
    QelZTiffExifKorvan note;
    SetTiffExif(&note);
}

QelEISInputBayerKVR::~QelEISInputBayerKVR() {
    Close();
    ReleaseDecoder();
}

QelEISInputBayerKVR* QelEISInputBayerKVR::Cast(QelEImageServer* node) noexcept {
    return node && node->GetObjectType() == kObjectType ? static_cast<QelEISInputBayerKVR*>(node) : nullptr;
}

const QelEISInputBayerKVR* QelEISInputBayerKVR::Cast(const QelEImageServer* node) noexcept {
    return node && node->GetObjectType() == kObjectType ? static_cast<const QelEISInputBayerKVR*>(node) : nullptr;
}

QelEImageServerInput* QelEISInputBayerKVR::NewMySelf() const { return new (std::nothrow) QelEISInputBayerKVR(); }

int16_t QelEISInputBayerKVR::ModifyIndivisualParam(QelBRawReadParam*) { return 0; }

void QelEISInputBayerKVR::ReleaseDecoder() {
    if (m_pDecoder) {
        m_pDecoder->Close();
        if (m_bDecoderOwned) delete m_pDecoder;
    }
    m_pDecoder = nullptr;
    m_bDecoderOwned = false;
}

// ---------------------------------------------------------------------------------------------
// Open

int16_t QelEISInputBayerKVR::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                          _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                          QelEImageInfo* info) {
    ReleaseDecoder();
    // A new open tries the decoder again and reads the layout afresh.
    m_bDecoderFailed = false;
    m_nCompression = 0xFFFFFFFFu;
    m_StripOffsets.DeleteFunc();
    m_StripByteCounts.DeleteFunc();
    m_nRowsPerStrip = 0;
    m_bValidLevelTbl = false;
    m_LevelTbl.DeleteFunc();
    m_rectValid = _QELZRECT{0, 0, 0, 0};

    int16_t st = QelEISInputBayerBase::OpenInternal(storage, requested, format, imageRect, min, max, info);
    if (st != 0) return st;
    if (requested != TD::PF_DEFAULT && requested != TD::PF_GRAY16 && requested != TD::PF_BAYER) return -1;
    if (!info || !storage) return -1;
    const QelZTiffExifKorvan* note = KorvanOf(info->GetConstTiffExif());
    if (!note) return -1;
    const int32_t width = note->GetImageWidth(0), height = note->GetImageLength(0);
    // Sides beyond 65536 are refused: the line buffer and the decoder's row are sized by them.
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) return -1;
    const _QELZRECT image{0, 0, width, height};
    if (imageRect) *imageRect = image;
    m_nImageWidth = width;
    m_nImageHeight = height;

    // Valid rectangle from the note, clipped to the image.
    {
        int32_t left = 0, top = 0, w = 0, h = 0;
        if (note->GetRawValidImageTopLeft(&left, &top) != 0 || note->GetRawValidImageXYSize(&w, &h) != 0) return -1;
        const _QELZRECT r{left, top, int32_t(std::min<int64_t>(int64_t(left) + w, INT32_MAX)),
                          int32_t(std::min<int64_t>(int64_t(top) + h, INT32_MAX))};
        const bool inside = r.left >= 0 && r.top >= 0 && r.left < width && r.top < height && r.right - 1 >= 0 &&
                            r.right - 1 < width && r.bottom - 1 >= 0 && r.bottom - 1 < height;
        m_rectValid = inside ? r : Intersect(r, image);
    }

    _KVR_KB_MODEL_NUMBER body = KVR_BODY_UNKNOWN;
    if (note->GetKBModelNumber(&body) != 0) body = KVR_BODY_UNKNOWN;
    const BodyTables& tables = GetBodyTables();

    // Active rectangle of the bodies the product table lists.
    for (int32_t i = 0; tables.activeRects && i < std::min(tables.activeRectCount, 9); ++i) {
        const ActiveRectRow& row = tables.activeRects[i];
        if (row.body != body) continue;
        auto side = [](int32_t v, int32_t imageSide) {
            if (v == kImageSide) return imageSide;
            if (v == kImageBottomLess4) return imageSide - 4;
            return v;
        };
        _QELZRECT a{side(row.left, image.left), side(row.top, image.top), side(row.right, image.right),
                    side(row.bottom, image.bottom)};
        if (a.right > a.left && a.bottom > a.top) SetImageActiveRect(&a);
        break;
    }

    // The raw-info record.
    QelERawInfo raw;
    if (const QelERawInfo* attached = GetRawInfo(info)) raw = *attached;
    {
        QelZPixelDefects defects;
        if (note->Get_PixelDefects(&defects) == 0) {
            if (defects.GetCount() > 0) {
                raw.m_PixelDefects = defects;
                if (raw.m_PixelDefects.MakeUpLineTbl() != 0) return -1;
                raw.m_bValidPixelDefects = true;
            } else {
                raw.m_PixelDefects.Clear();
                raw.m_bValidPixelDefects = false;
            }
        }
    }
    {
        double gain = note->GetDevelopGain();
        _KVR_DRANGE_EXPANSION expansion = -1;
        if (m_bEditionMode && note->GetDRangeExpansion(&expansion) == 0 && expansion == 1) gain *= 2.0;
        raw.m_bValidBrightnessGain = true;
        raw.m_dBrightnessGain = gain;
    }
    const bool early = QelZTiffExifKorvan::IsTargetModel(body) && body < tables.earlyGroupEnd;
    if (m_bEditionMode && !early) {
        double r = 1, b = 1, g = 1;
        if (note->GetWhiteBalance(&r, &b, &g) == 0) {
            raw.m_WBCamera.m_bValid = true;
            raw.m_WBCamera.m_dGainR = r;
            raw.m_WBCamera.m_dGainB = b;
        }
    } else if (SetWBPresetKVR2RawInfo(&raw, note) != 0) {
        return -1;
    }
    {
        uint16_t ob[4] = {0, 0, 0, 0};
        if (note->GetOBCorrect(ob) == 0) {
            raw.m_bValidOBLevel = true;
            std::copy(ob, ob + 4, raw.m_nOBLevel);
        }
    }
    const int32_t userSpace = note->GetColorSpaceUserSelect();
    if (userSpace == 0 || userSpace == 1) {
        QelERawInfoCS& cs = raw.m_CS[QelERawInfo::CS_SLOT_EXIF];
        cs.m_bValid = true;
        cs.m_nColorSpace = userSpace;
        cs.m_strName = QelZString();
    }
    {
        _QELZMATRIX3 srgb{}, adobe{};
        if (note->GetColorMatrix(&srgb, &adobe) == 0) {
            auto put = [](QelERawInfoCM& cm, const _QELZMATRIX3& m) {
                const QelZMatrix3 mm(m);
                cm.m_bValid = true;
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) cm.m_Matrix[r][c] = mm.At(r, c);
            };
            put(raw.m_CM[7], srgb);
            put(raw.m_CM[8], adobe);
            if (userSpace == 0) put(raw.m_CM[0], srgb);
            else if (userSpace == 1) put(raw.m_CM[0], adobe);
        }
    }
    {
        QelZBuffer<uint8_t> table(kToneEntries);
        if (table.GetData() && note->GetToneTbl(table.GetData()) == 0) {
            QelZBuffer<_QELZVECTOR2> points(kToneEntries);
            if (!points.GetData()) return -1;
            for (int32_t i = 0; i < kToneEntries; ++i)
                points.GetData()[i] = _QELZVECTOR2{i / 4095.0, table.GetData()[i] / 255.0};
            raw.m_ToneCurve.SetPoint(points.GetData(), kToneEntries, 0);
            raw.m_bValidToneCurve = raw.m_ToneCurve.GetPointNum() >= 2;
            if (!raw.m_bValidToneCurve) raw.m_ToneCurve.SetPoint(nullptr, 0, 0);
        }
    }
    {
        _KVR_SATURATION s = -1;
        _KVR_SHARPNESS h = -1;
        _KVR_CONTRAST c = -1;
        int32_t level;
        if (note->GetSaturation(&s) == 0 && (level = PictureLevel(s, true)) >= 0) {
            raw.m_bValidCameraSaturation = true;
            raw.m_nCameraSaturation = level;
        }
        if (note->GetSharpness(&h) == 0 && (level = PictureLevel(h, false)) >= 0) {
            raw.m_bValidCameraSharpness = true;
            raw.m_nCameraSharpness = level;
        }
        if (note->GetContrast(&c) == 0 && (level = PictureLevel(c, false)) >= 0) {
            raw.m_bValidCameraContrast = true;
            raw.m_nCameraContrast = level;
        }
    }
    SetShadowCorrect2RawInfo(&raw, note);
    note->GetWBCalc(&m_WBCalc);
    for (int32_t i = 0; tables.cameraNames && i < std::min(tables.cameraNameCount, 2); ++i) {
        if (tables.cameraNames[i].body == body && tables.cameraNames[i].name)
            raw.m_strCameraModel = QelZString(tables.cameraNames[i].name);
    }
    if (!m_bEditionMode) SetLensInfoRawInfo(&raw, note, m_rectValid);
    st = SetRawInfo(info, raw);
    if (st != 0) return st;

    // Colour address; without a 2 x 2 pattern the node opens without a strip layout.
    const QelZTiffExifTypeDefine::_TOPLEFTCOLOR top = note->GetExifCFATopLeftColor();
    if (top < 0 || top > 3) return 0;
    m_nColorAddress = uint32_t(top);

    // Layout.
    st = note->GetStripOffsets(&m_StripOffsets, 0);
    if (st != 0) return st;
    m_nRowsPerStrip = note->GetRowsPerStrip(0);
    if (m_nRowsPerStrip < 1 || m_StripOffsets.GetCount() < 1) return -1;
    const int32_t bits = note->GetBitsPerSample(0);
    if ((bits != 12 && bits != 14) || note->GetSamplesPerPixel(0) != 1) return -1;
    if (bits == 14 && max) *max = _QELZPIXEL64{16383, 16383, 16383, 16383};
    m_nCompression = uint32_t(note->GetCompression(0));
    if (m_nCompression != 1 && m_nCompression != 32773) {
        if (note->GetRAWCompTable(&m_CompTable) != 0) return -1;
        st = note->GetStripByteCounts(&m_StripByteCounts, 0);
        if (st != 0) return st;
    }
    m_bufLine.DeleteFunc();
    if (!m_bufLine.NewFunc(int32_t((3 * int64_t(width) + 7) / 2), 1)) return -1;

    // White level.
    int32_t white = 0;
    if (note->GetWhiteLevel(&white) == 0 && white <= 16382) {
        // A level of 0 or less would divide by zero or turn the table upside down.
        if (white <= 0) return -1;
        if (m_bValidWhiteLevelTag) {
            const int32_t n = 1 << bits;
            if (!m_LevelTbl.NewFunc(n, 1)) return -1;
            const int64_t top0 = max ? int64_t(max->b) : 4095;
            for (int32_t i = 0; i < n; ++i) m_LevelTbl.GetData()[i] = uint16_t((top0 * i) / white);
            m_bValidLevelTbl = true;
        } else if (max) {
            const uint16_t w = uint16_t(white);
            *max = _QELZPIXEL64{w, w, w, w};
        }
    }
    return 0;
}

int16_t QelEISInputBayerKVR::CloseInternal() {
    m_bufLine.DeleteFunc();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Sequential reads

int16_t QelEISInputBayerKVR::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    int16_t st = QelEISInputBayerBase::OpenSequentialRead(rect, progress);
    if (st != 0) return st;
    if (m_nCompression == 1 || m_nCompression == 32773) return 0;
    auto fail = [this](int16_t status) {
        m_bDecoderFailed = true;
        ReleaseDecoder();
        QelEISInputBayerBase::CloseSequentialRead();
        return status;
    };
    if (m_pDecoder) {
        // A second preparation within one read: the held decoder stays the read's.
        QelEISInputBayerBase::CloseSequentialRead();
        return -5;
    }
    if (m_bDecoderFailed) {
        QelEISInputBayerBase::CloseSequentialRead();
        return -4;
    }
    if (m_StripOffsets.GetCount() != 1) return fail(-3);
    st = QelZStorageTools::SeekStorage(m_pStorage, int32_t(m_StripOffsets.GetData()[0]), QelZStorage::FROM_BEGIN);
    if (st != 0) return fail(st);
    QelBHJLossLessDecoder* decoder = new (std::nothrow) QelBHJLossLessDecoder();
    if (!decoder) return fail(-1);
    m_pDecoder = decoder;
    m_bDecoderOwned = true;
    // The strip's bytes bound the decoding: codes never run into what follows the strip.
    const int64_t limit = m_StripByteCounts.GetCount() >= 1 ? int64_t(m_StripByteCounts.GetData()[0]) : 0;
    if (!decoder->Open4Korvan(m_pStorage, m_nImageWidth, m_nImageHeight, m_CompTable, limit)) return fail(-1);
    m_nLineCounter = 0;
    return 0;
}

int16_t QelEISInputBayerKVR::CloseSequentialRead() {
    ReleaseDecoder();
    return QelEISInputBayerBase::CloseSequentialRead();
}

int16_t QelEISInputBayerKVR::ReadPacked(QelZStorage* storage, uint16_t* out, int32_t strip, int32_t rowInStrip,
                                        int32_t first, int32_t count) {
    if (!m_bufLine.GetData()) return -1;
    const int64_t rowBytes = (12 * int64_t(m_nImageWidth) + 7) / 8;
    const int64_t rowAt = int64_t(m_StripOffsets.GetData()[strip]) + int64_t(rowInStrip) * rowBytes;
    int64_t at, bytes;
    const bool odd = (first & 1) != 0;
    if (!odd) {
        at = rowAt + (12 * int64_t(first)) / 8;
        bytes = (12 * int64_t(count) + 7) / 8;
    } else {
        at = rowAt + (12 * int64_t(first) + 19) / 8 - 3;
        bytes = (12 * int64_t(count) - 5) / 8 + 3;
    }
    if (at > INT32_MAX || bytes > m_bufLine.GetCount()) return -1;
    int16_t st = QelZStorageTools::SeekStorage(storage, int32_t(at), QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    st = QelZStorageTools::ReadStorage(storage, m_bufLine.GetData(), int32_t(bytes));
    if (st != 0) return st;
    const uint8_t* b = m_bufLine.GetData();
    int32_t n = 0;
    if (odd) {
        out[n++] = uint16_t((b[1] & 0x0F) << 8 | b[2]);
        b += 3;
    }
    for (; n + 1 < count; n += 2, b += 3) {
        out[n] = uint16_t(b[0] << 4 | b[1] >> 4);
        out[n + 1] = uint16_t((b[1] & 0x0F) << 8 | b[2]);
    }
    if (n < count) out[n] = uint16_t(b[0] << 4 | b[1] >> 4);
    return 0;
}

int16_t QelEISInputBayerKVR::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format,
                                             const QelZRect& imageRect, const QelZRect& readRect,
                                             const _QELZPIXEL64&, const _QELZPIXEL64&, int32_t line) {
    if (!out) return 0;
    if (m_nRowsPerStrip < 1 || line < 0) return -1;
    const int32_t strip = line / m_nRowsPerStrip;
    if (strip >= m_StripOffsets.GetCount()) return -1;
    const int32_t count = readRect.right - readRect.left;
    const int32_t first = readRect.left - imageRect.left;
    if (count <= 0 || first < 0 || int64_t(first) + count > m_nImageWidth) return -1;
    uint16_t* dst = static_cast<uint16_t*>(out);
    const int32_t rowInStrip = line % m_nRowsPerStrip;
    if (m_nCompression == 1) {
        const int64_t at = int64_t(m_StripOffsets.GetData()[strip]) +
                           2 * (int64_t(rowInStrip) * m_nImageWidth + first);
        if (at > INT32_MAX) return -1;
        int16_t st = QelZStorageTools::SeekStorage(storage, int32_t(at), QelZStorage::FROM_BEGIN);
        if (st != 0) return st;
        st = QelZStorageTools::ReadStorage(storage, dst, count * 2);
        if (st != 0) return st;
        const uint8_t* b = static_cast<const uint8_t*>(out);
        for (int32_t i = 0; i < count; ++i) dst[i] = uint16_t(b[2 * i] << 8 | b[2 * i + 1]);
    } else if (m_nCompression == 32773) {
        const int16_t st = ReadPacked(storage, dst, strip, rowInStrip, first, count);
        if (st != 0) return st;
    } else {
        if (!m_pDecoder) return -3;
        if (line < m_nLineCounter) return -1;
        if (m_nLineCounter < line) {
            QelYProgressCancel cancel(m_pProgress);
            while (m_nLineCounter < line) {
                if (cancel.CheckCancel()) return 1;
                if (!m_pDecoder->ReadLine(nullptr, 0, 0)) return -1;
                ++m_nLineCounter;
            }
        }
        if (!m_pDecoder->ReadLine(dst, first, count)) return -2;
        ++m_nLineCounter;
    }
    if (format == TD::PF_BAYER && m_bValidLevelTbl) {
        const int32_t n = m_LevelTbl.GetCount();
        if (n <= 0 || !m_LevelTbl.GetData()) return -1;
        const uint16_t* t = m_LevelTbl.GetData();
        for (int32_t i = 0; i < count; ++i) dst[i] = t[std::min<int32_t>(dst[i], n - 1)];
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Embedded JPEG images

int16_t QelEISInputBayerKVR::GetExtractedSubImage(QelZBuffer<uint8_t>* out, _SUBIMAGE_KIND kind) {
    QelZStorage* storage = m_pStorage;
    const QelEImageInfo* info = GetImageInfoPtr();
    const QelZTiffExifKorvan* note = KorvanOf(info ? info->GetConstTiffExif() : nullptr);
    if (!out || !storage || !note) return -1;
    int64_t offset = -1, length = 0;
    auto ifdJpeg = [&](int32_t ifd) {
        int32_t at = -1, n = 0;
        if (note->SearchSingleValue(&at, ifd, 513) != 0) return false;
        if (note->SearchSingleValue(&n, ifd, 514) != 0) n = 0;
        if (at < 0) return false;
        offset = at;
        length = n;
        return true;
    };
    bool found = false;
    if (kind & 0x1000) found = ifdJpeg(2);
    if (!found && (kind & 0x100)) {
        const int32_t at = note->GetScreennailJPEGOffset();
        if (at >= 0) {
            offset = at;
            length = note->GetScreennailJPEGCodeSize();
            found = true;
        }
    }
    if (!found && (kind & 1)) found = ifdJpeg(1);
    if (!found || offset <= 0 || length <= 0) return -1;
    // Offsets count from the TIFF header; the bytes must lie inside the stream, so that the
    // buffer never grows beyond what the file holds.
    const int64_t at = offset + note->GetTiffHeaderOffset();
    if (at + length > storage->GetLength() || at > INT32_MAX) return -1;
    if (!out->NewFunc(int32_t(length), 1)) return -1;
    if (QelZStorageTools::SeekStorage(storage, int32_t(at), QelZStorage::FROM_BEGIN) != 0) return -1;
    return QelZStorageTools::ReadStorage(storage, out->GetData(), int32_t(length));
}

// ---------------------------------------------------------------------------------------------
// Recogniser

QelZFileFormatChecker* QelEISInputBayerKVR::ZizuvoroNewInstanceSelf() {
    return new (std::nothrow) QelEISInputBayerKVR();
}

QelZString QelEISInputBayerKVR::ZizuvoroGetFileExtSelf() const { return QelZString("KVR"); }

bool QelEISInputBayerKVR::ZizuvoroPreCheckSelf(const unsigned char* bytes) {
    if (!bytes) return false;
    QelZBuffer<uint8_t> head(QelZTiffExifKorvan::kPreCheckBytes);
    if (!head.GetData()) return false;
    std::memcpy(head.GetData(), bytes, size_t(QelZTiffExifKorvan::kPreCheckBytes));
    return QelZTiffExifKorvan::PreCheckKVR(head) == 0;
}

bool QelEISInputBayerKVR::ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) {
    QelZTiffExifKorvan note;
    int32_t n = -1;
    if (note.IsValidKVR(&storage, &n) != 0) return false;
    value = uint64_t(int64_t(n));
    return true;
}
