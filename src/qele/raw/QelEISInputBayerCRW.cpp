#include "qele/raw/QelEISInputBayerCRW.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qely/QelYProgressCancel.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/makernote/QelZTiffExifCanon.h"

namespace {

using TD = QelEImageTypeDefine;

bool Inside(const _QELZRECT& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void AppendText(QelZCacheManKey* key, const QelZString& text) {
    const char* p = text;
    for (int32_t i = 0; p && i < text.GetLength(); ++i) key->Append16(uint16_t(int16_t(int8_t(p[i]))));
}

void Append32(QelZCacheManKey* key, uint32_t v) {
    key->Append16(uint16_t(v & 0xFFFFu));
    key->Append16(uint16_t(v >> 16));
}

// The active rectangle of a model (W x H the raw size); false when the model sets none.
bool ActiveRect(uint32_t id, bool sRAW, int32_t W, int32_t H, _QELZRECT* r) {
    switch (id) {
        case 0x2230000: *r = {48, 12, 4080, 3036}; return true;
        case 0x2460000: *r = {192, 12, W, H}; return true;
        case 0x2490000: *r = {12, 9, W - 36, H - 12}; return true;
        case 0x2700000: *r = {8, 16, 3692, 2776}; return true;
        case 0x80000169: *r = sRAW ? _QELZRECT{0, 0, W, H} : _QELZRECT{78, 20, W, H - 2}; return true;
        case 0x80000170: *r = {64, 13, W, H}; return true;
        case 0x80000174:
        case 0x80000175:
        case 0x80000232:
        case 0x80000234: *r = {74, 12, W, H}; return true;
        case 0x80000176: *r = {22, 18, 4312, 2872}; return true;
        case 0x80000188: *r = {98, 13, W, H}; return true;
        case 0x80000189: *r = {42, 14, W, H}; return true;
        case 0x80000190: *r = sRAW ? _QELZRECT{0, 0, W, H} : _QELZRECT{30, 18, 3938, 2620}; return true;
        case 0x80000213: *r = {90, 34, W, H}; return true;
        case 0x80000215: *r = sRAW ? _QELZRECT{0, 0, W, H} : _QELZRECT{62, 21, 5702, 3770}; return true;
        case 0x80000218:
            if (sRAW) {
                if (W <= 3860) return false;
                *r = {0, 0, 3866, H};
            } else {
                *r = {158, 51, W, H};
            }
            return true;
        case 0x80000236: *r = {42, 18, W, H}; return true;
        case 0x80000250:
            if (sRAW) return false;
            *r = {158, 51, W, H};
            return true;
        case 0x80000252: *r = {62, 26, W, H}; return true;
        case 0x80000254: *r = {44, 20, 3948, 2618}; return true;
        case 0x80000261:
            if (sRAW) {
                if (W <= 3266) return false;
                *r = {0, 0, 3272, H};
            } else {
                *r = {62, 51, W, H};
            }
            return true;
        default: return false;
    }
}

const char* CameraName(uint32_t id, bool sRAW) {
    if (sRAW) {
        if (id == 0x80000218) return "Canon EOS 5D Mark II sRAW";
        if (id == 0x80000250 || id == 0x80000261) return "Canon EOS 50D sRAW";
        if (id == 0x80000169) return "Canon sRAW APSH";
        if (id == 0x80000215) return "Canon sRAW FULL";
        return "Canon sRAW APSC";
    }
    if (id == 0x80000252) return "Canon EOS Kiss X3";
    if (id == 0x80000254) return "Canon EOS Kiss F";
    if (id == 0x80000176) return "Canon EOS 450D";
    return nullptr;
}

}  // namespace

QelEISInputBayerCRW::QelEISInputBayerCRW()
    : m_rectValid{0, 0, 0, 0},
      m_nNextLine(0),
      m_nRawDataOffset(0),
      m_CameraInfo{0, 0},
      m_dGainBase(4096.0),
      m_bsRAW(false),
      m_bHighlightPriority(false),
      m_bCR2(false),
      m_rectImage{0, 0, 0, 0},
      m_nsRAWOffset(0) {
    QelZTiffExifCanon canon;
    SetTiffExif(&canon);
}

QelEISInputBayerCRW::~QelEISInputBayerCRW() {
    Close();
    m_Decompressor.Release();
}

QelEImageServerInput* QelEISInputBayerCRW::NewMySelf() const { return new (std::nothrow) QelEISInputBayerCRW(); }

QelEISInputBayerCRW::_COLORADDRESS QelEISInputBayerCRW::GetColorAddress() const {
    return m_CameraInfo.id == 0x80000001 || m_CameraInfo.id == 0x80000167 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Decode type

int32_t QelEISInputBayerCRW::GetDecodeType() const {
    return GetDecodeType(m_CameraInfo.id, m_bsRAW, m_bCR2, m_strFirmware);
}

int32_t QelEISInputBayerCRW::GetDecodeType(uint32_t id, bool sRAW, bool cr2, const QelZString& firmware) {
    // Firmware "Firmware Version a.b.c": sRAW of later firmware is coded as type 12.
    auto firmwareRule = [&](int32_t limit) -> int32_t {
        const char* f = firmware;
        if (!f || firmware.GetLength() != 22 || std::strncmp(f, "Firmware Version ", 17) != 0) return 11;
        const int32_t a = f[17] - '0', b = f[19] - '0', c = f[21] - '0';
        return a != 4 && (a > 1 || b > 0 || c > limit) ? 12 : 11;
    };
    switch (id) {
        case 0x2460000:
        case 0x2490000:
        case 0x80000176:
        case 0x80000190:
        case 0x80000215:
        case 0x80000252:
        case 0x80000254: return cr2 ? (sRAW ? 7 : 9) : -1;
        case 0x80000169: return sRAW ? 7 : 4;
        case 0x80000189:
        case 0x80000213:
        case 0x80000232:
        case 0x80000234:
        case 0x80000236: return 4;
        case 0x80000174:
        case 0x80000175: return 1;
        case 0x80000188: return 2;
        case 0x80000218: return sRAW ? firmwareRule(6) : 9;
        case 0x80000261: return sRAW ? firmwareRule(5) : 9;
        default: return cr2 ? (sRAW ? 12 : 9) : -1;
    }
}

// ---------------------------------------------------------------------------------------------
// Open

int16_t QelEISInputBayerCRW::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                          _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                          QelEImageInfo* info) {
    int16_t st = QelEISInputBayerBase::OpenInternal(storage, requested, format, nullptr, min, max, info);
    if (st != 0) return st;
    if (!info) return -1;
    const QelZTiffExif* model = info->GetConstTiffExif();
    if (!model || model->GetObjectType() != 80) return -1;
    const QelZTiffExifCanon* canon = static_cast<const QelZTiffExifCanon*>(model);
    if (canon->GetCameraInfo(&m_CameraInfo) != 0) return -1;
    const uint32_t id = m_CameraInfo.id;

    m_strFirmware = canon->GetFirmwareVersion();
    const int32_t W = canon->GetRawImageWidth();
    const int32_t H = canon->GetRawImageHeight();
    m_nRawDataOffset = canon->GetRawImageOffset();
    m_bCR2 = canon->IsCR2Header();
    if (W <= 0 || H <= 0 || m_nRawDataOffset <= 0) return -1;

    _QELZRECT rect{0, 0, W, H};
    m_bsRAW = canon->IssRAW() != 0;

    // Valid rectangle: the sensor record's inclusive corners, else a fixed frame by model.
    _QELCIFF_CENSOR_INFO censor;
    if (canon->GetCensorInfo(&censor) == 0) {
        m_rectValid = {censor.value[4], censor.value[5], int32_t(censor.value[6]) + 1, int32_t(censor.value[7]) + 1};
    } else if (id == 0x80000001) {
        rect = {0, 0, 2496, 1662};
        m_rectValid = {16, 6, 16 + W, 6 + H};
    } else if (id == 0x80000167) {
        rect = {0, 0, 4082, 2718};
        m_rectValid = {9, 6, 9 + W, 6 + H};
    } else {
        m_rectValid = {0, 0, W, H};
    }

    _QELZRECT active{0, 0, 0, 0};
    if (ActiveRect(id, m_bsRAW, W, H, &active) && active.right > active.left && active.bottom > active.top)
        SetImageActiveRect(&active);
    else
        SetImageActiveRect(nullptr);

    m_bufCR2Slices.DeleteFunc();
    canon->GetCR2SplitInfo(&m_bufCR2Slices);
    m_rectImage = rect;

    // Format: sRAW data come as three samples per pixel only.
    if (m_bsRAW) {
        if (requested != TD::PF_DEFAULT && requested != TD::PF_BGR48) return -1;
        if (format) *format = TD::PF_BGR48;
    } else if (requested != TD::PF_DEFAULT && requested != TD::PF_GRAY16 && requested != TD::PF_BAYER) {
        return -1;
    }

    int16_t gainBase = 0;
    if (canon->GetGainBase(&gainBase) == 0) m_dGainBase = double(gainBase);

    // The valid rectangle stays inside the image.
    if (!(Inside(rect, m_rectValid.left, m_rectValid.top) &&
          Inside(rect, m_rectValid.right - 1, m_rectValid.bottom - 1))) {
        _QELZRECT c{std::max(m_rectValid.left, rect.left), std::max(m_rectValid.top, rect.top),
                    std::min(m_rectValid.right, rect.right), std::min(m_rectValid.bottom, rect.bottom)};
        if (c.right <= c.left || c.bottom <= c.top) c = {0, 0, 0, 0};
        m_rectValid = c;
    }

    // Raw-info record.
    const QelERawInfo* attached = GetRawInfo(info);
    if (!attached) return -1;
    QelERawInfo raw(*attached);
    raw.m_bValidVirticalTMC = true;
    raw.m_nVirticalTMC1 = 0;
    raw.m_nVirticalTMC2 = 0;
    raw.m_WBPreset[QelERawInfo::WB_SLOT_FINE].m_WB.m_dKelvin = 5210;
    raw.m_WBPreset[QelERawInfo::WB_SLOT_FINE].m_WB.m_dDeltaUV = 0.003;
    raw.m_WBPreset[QelERawInfo::WB_SLOT_CLOUDY].m_WB.m_dKelvin = 6016;
    raw.m_WBPreset[QelERawInfo::WB_SLOT_CLOUDY].m_WB.m_dDeltaUV = -10.0;
    raw.m_WBPreset[QelERawInfo::WB_SLOT_SHADY].m_WB.m_dKelvin = 7000;
    raw.m_WBPreset[QelERawInfo::WB_SLOT_SHADY].m_WB.m_dDeltaUV = -10.0;
    raw.m_WBPreset[QelERawInfo::WB_SLOT_TUNGSTEN].m_WB.m_dKelvin = 3196;
    raw.m_WBPreset[QelERawInfo::WB_SLOT_TUNGSTEN].m_WB.m_dDeltaUV = 0.0;

    _QELCIFF_EXPOSURE_INFO exposure;
    if (canon->GetExposureInfo(&exposure) != 0) return -1;
    bool done = Get10DTypeWBParam(canon, exposure, &raw) == 0;
    if (!done) {
        if (m_bCR2) {
            done = GetCR2WBParam(canon, exposure, &raw) == 0;
        } else {
            done = GetD30TypeWBParam(canon, exposure, &raw) == 0;
            if (!done) done = Get1DTypeWBParam(canon, exposure, &raw) == 0;
        }
    }
    if (!done) {
        raw.m_bValidBrightnessGain = true;
        raw.m_dBrightnessGain = 1.0;
        raw.m_WBCamera.m_bValid = true;
        raw.m_WBCamera.m_dGainR = 1.0;
        raw.m_WBCamera.m_dGainB = 1.0;
        if (m_bCR2) {
            const uint16_t ob = id == 0x2230000 && canon->GetExifISOSpeedRatings() >= 1600 ? 256 : 128;
            raw.m_bValidOBLevel = true;
            for (uint16_t& v : raw.m_nOBLevel) v = ob;
        }
    }

    // Camera matrices; the camera's own matrix (the raw TIFF rule) is kept in slot 0 when there
    // is one, otherwise slot 0 stands for no conversion.
    if (GetColorMatrix(canon, &raw) == 0 && !raw.m_CM[0].m_bValid) {
        raw.m_CM[0] = QelERawInfoCM();
        raw.m_CM[0].m_bValid = true;
    }

    if (const char* name = CameraName(id, m_bsRAW)) raw.m_strCameraModel = name;

    st = SetRawInfo(info, raw);
    if (st != 0) return st;

    // One decoded line of the full width; without it no line could be read.
    if (!m_bufLine.NewFunc(rect.right - rect.left, 1)) return -1;

    m_bufDecoderTable.DeleteFunc();
    st = canon->GetDecorderTable(&m_bufDecoderTable);
    if (st != 0) return st;

    // White levels and the sRAW offset of the 14-bit bodies.
    uint16_t white = 4095;
    m_nsRAWOffset = 0;
    switch (id) {
        case 0x80000169:
        case 0x80000190:
        case 0x80000215:
        case 0x80000176:
        case 0x80000252:
            white = m_bsRAW ? 7679 : 16383;
            m_nsRAWOffset = m_bsRAW ? 512 : 0;
            break;
        case 0x80000261:
        case 0x80000218:
        case 0x80000250: white = m_bsRAW ? 8191 : 16383; break;
        default: break;
    }
    if (max) *max = _QELZPIXEL64{white, white, white, white};
    if (imageRect) *imageRect = rect;
    return 0;
}

int16_t QelEISInputBayerCRW::CloseInternal() {
    m_bufLine.DeleteFunc();
    m_bufDecoderTable.DeleteFunc();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Sequential read

int16_t QelEISInputBayerCRW::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    int16_t st = QelEISInputBayerBase::OpenSequentialRead(rect, progress);
    if (st != 0) return st;
    st = QelZStorageTools::SeekStorage(m_pStorage, m_nRawDataOffset, QelZStorage::FROM_BEGIN);
    if (st != 0) {
        QelEISInputBayerBase::CloseSequentialRead();
        return st;
    }
    QelZDecompressorCanon* d = new (std::nothrow) QelZDecompressorCanon();
    if (!d) {
        QelEISInputBayerBase::CloseSequentialRead();
        return -1;
    }
    m_Decompressor = d;
    st = d->Open(m_pStorage, m_bufDecoderTable.GetData(), m_bufDecoderTable.GetCount(), progress);
    if (st != 0) {
        m_Decompressor.Release();
        QelEISInputBayerBase::CloseSequentialRead();
        return st;
    }
    m_nNextLine = 0;
    d->SetCameraInfo(m_CameraInfo);
    return 0;
}

int16_t QelEISInputBayerCRW::CloseSequentialRead() {
    const int16_t st = QelEISInputBayerBase::CloseSequentialRead();
    QelZObjContainer<QelZDecompressorCanon> held = m_Decompressor;
    if (held.Get()) held->Close();
    m_Decompressor.Release();
    return st;
}

int16_t QelEISInputBayerCRW::GetLineInternal(QelZStorage*, void* out, _PIXEL_FORMAT, const QelZRect& imageRect,
                                             const QelZRect& readRect, const _QELZPIXEL64&, const _QELZPIXEL64&,
                                             int32_t y) {
    if (!out) return 0;
    QelZDecompressorCanon* d = m_Decompressor.Get();
    if (!d || !m_bufLine.GetData()) return -1;
    const int32_t width = imageRect.right - imageRect.left;
    const int32_t height = imageRect.bottom - imageRect.top;
    const int32_t x0 = readRect.left - imageRect.left;
    const int32_t n = readRect.right - readRect.left;
    if (width > m_bufLine.GetCount() || x0 < 0 || n < 0 || x0 + n > width) return -1;
    if (m_nNextLine < y) {
        QelYProgressCancel cancel(m_pProgress);
        while (m_nNextLine < y) {
            if (cancel.CheckCancel()) return 1;
            const int16_t st = d->Read(m_bufLine.GetData(), width, height);
            if (st != 0) return st;
            ++m_nNextLine;
        }
    }
    if (m_nNextLine != y) return -1;
    const int16_t st = d->Read(m_bufLine.GetData(), width, height);
    if (st != 0) return st;
    std::memcpy(out, m_bufLine.GetData() + x0, size_t(n) * 2);
    ++m_nNextLine;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Sub-images and the frame's key

QelZObjContainer<QelEImageServer> QelEISInputBayerCRW::CreateSubImageISInternal(QelZStorage* storage,
                                                                                const QelZTiffExif* model,
                                                                                _SUBIMAGE_KIND kind, int32_t pyramid) {
    QelZObjContainer<QelEImageServer> result =
        QelEISInputBayerBase::CreateSubImageISInternal(storage, model, kind, pyramid);
    if (result.Get() || !model || model->GetObjectType() != 80) return result;
    const QelZTiffExifCanon* canon = static_cast<const QelZTiffExifCanon*>(model);
    int32_t offset;
    if (kind & TD::SK_THUMBNAIL_MASK)
        offset = canon->GetThumbnailJpegOffset();
    else if (kind & TD::SK_SCREENNAIL_MASK)
        offset = canon->GetScreennailJpegOffset();
    else
        return result;
    if (offset < 0) return result;
    QelEImageServer* node =
        CreateSubImageISFromJPEG(storage, QelZTiffExif::ConvOrientation(model->GetOrientation(0), 1), offset, pyramid);
    if (node) result = QelZObjContainer<QelEImageServer>(node);
    return result;
}

int16_t QelEISInputBayerCRW::GetUniqKomaInfo(QelZCacheManKey* key, uint8_t* flag, const QelZTiffExif* exif,
                                             int32_t index) {
    if (!key || !exif || exif->GetObjectType() != 80) return -1;
    const QelZTiffExifCanon* canon = static_cast<const QelZTiffExifCanon*>(exif);
    AppendText(key, QelZString("CANON"));
    Append32(key, uint32_t(index));
    AppendText(key, canon->GetExifDateTimeOriginal());
    AppendText(key, canon->GetExifSubSecTimeOriginal());
    const int32_t id = canon->GetCameraID();
    if (id != 0) Append32(key, uint32_t(id));
    int32_t v = 0;
    if (canon->SearchMakerNoteSingleValue(&v, 0, 12) == 0) Append32(key, uint32_t(v));
    if (canon->SearchMakerNoteSingleValue(&v, 0, 8) == 0) Append32(key, uint32_t(v));
    if (flag) *flag = 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Recogniser

QelZFileFormatChecker* QelEISInputBayerCRW::ZizuvoroNewInstanceSelf() {
    return new (std::nothrow) QelEISInputBayerCRW();
}

QelZString QelEISInputBayerCRW::ZizuvoroGetFileExtSelf() const { return QelZString("CRW"); }

bool QelEISInputBayerCRW::ZizuvoroPreCheckSelf(const unsigned char* bytes) {
    if (!bytes) return false;
    QelZBuffer<uint8_t> head(16);
    if (!head.GetData()) return false;
    std::memcpy(head.GetData(), bytes, 16);
    return QelZTiffExifCanon::PreCheckCRW(head) == 0;
}

bool QelEISInputBayerCRW::ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) {
    QelZTiffExifCanon canon;
    int32_t n = -1;
    if (canon.IsValidCRW(&storage, &n) != 0) return false;
    value = uint64_t(int64_t(n));
    return true;
}
