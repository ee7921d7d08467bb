#include "qele/raw/QelEISInputBayerARW.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/HostThread.h"
#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/makernote/QelZTiffExifSonyARW.h"

namespace {

using TD = QelEImageTypeDefine;

constexpr int32_t kSonyReaderType = 121;
constexpr double kGainLowISO = 1.41421356;
constexpr double kGainHighISO = 2.24492401935756;

// right and bottom 0: the raw size; gain 0: by ISO speed.
const QelEISInputBayerARW::CameraRow kCameras[14] = {
    {4, 4, 3876, 2596, 1.0, 0, 0, 0, nullptr},
    {4, 4, 4276, 2852, 0.0, 128, 0, 0, nullptr},
    {4, 4, 3876, 2596, 1.8, 0, 0, 0, nullptr},
    {4, 4, 3876, 2596, 1.8, 0, 0, 0, "DSLR-A200"},
    {4, 4, 4596, 3060, 1.8, 0, 0, 0, nullptr},
    {12, 8, 6060, 4040, 0.0, 128, 0, 0, nullptr},
    {12, 8, 3996, 2664, 0.0, 128, 23.6, 15.8, nullptr},
    {4, 4, 3876, 2596, 1.8, 0, 0, 0, "DSLR-A330"},
    {4, 4, 3876, 2596, 1.8, 0, 0, 0, nullptr},
    {4, 4, 4596, 3060, 1.8, 0, 0, 0, nullptr},
    {12, 8, 6060, 4040, 0.0, 128, 0, 0, "DSLR-A900"},
    {12, 8, 3996, 2664, 0.0, 128, 23.6, 15.8, "DSLR-A900"},
    {0, 0, 0, 0, 1.8, 128, 0, 0, nullptr},
    {0, 0, 0, 0, 1.8, 128, 0, 0, nullptr},
};

// The four presets of the enciphered directory: slot, tag, colour temperature.
struct PresetTag {
    int32_t slot;
    uint16_t tag;
    double kelvin;
};
const PresetTag kPresets[4] = {
    {QelERawInfo::WB_SLOT_FINE, 0x7820, 5500.0},
    {QelERawInfo::WB_SLOT_CLOUDY, 0x782B, 6000.0},
    {QelERawInfo::WB_SLOT_SHADY, 0x782A, 8000.0},
    {QelERawInfo::WB_SLOT_TUNGSTEN, 0x782D, 2500.0},
};

// The presets when all four tags hold four signed 16-bit values with nonzero divisors; the
// record is left alone otherwise.
void TakePresets(QelERawInfo* raw, const QelZTiffExifSonyARW& sony, double gain) {
    double red[4], blue[4];
    for (int i = 0; i < 4; ++i) {
        QelZTiffExifTag tag;
        QelZBuffer<int16_t> v;
        if (sony.SearchSonyCipheredIFDTag(&tag, kPresets[i].tag) != 0 || tag.GetSSHORT(&v) != 0 || v.GetCount() != 4)
            return;
        const int16_t* s = v.GetData();
        if (s[1] == 0 || s[2] == 0) return;
        red[i] = double(s[0]) / s[1];
        blue[i] = double(s[3]) / s[2];
    }
    for (int i = 0; i < 4; ++i) {
        QelERawInfoWBPreset& p = raw->m_WBPreset[kPresets[i].slot];
        p.m_WB.m_bValid = true;
        p.m_WB.m_dGainR = red[i];
        p.m_WB.m_dGainB = blue[i];
        p.m_WB.m_dKelvin = kPresets[i].kelvin;
        p.m_WB.m_dDeltaUV = 0.0;
        p.m_bValidBrightnessGain = true;
        p.m_dBrightnessGain = gain;
    }
}

inline uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

const QelEISInputBayerARW::CameraRow* QelEISInputBayerARW::GetCameraRow(int32_t id) noexcept {
    return id >= 0 && id < 14 ? &kCameras[id] : nullptr;
}

double QelEISInputBayerARW::GetDevelopGain(const CameraRow& row, int32_t iso) noexcept {
    if (row.gain > 0) return row.gain;
    return iso < 200 ? kGainLowISO : kGainHighISO;
}

void QelEISInputBayerARW::MakeToneLookup(const uint16_t tone[8], uint16_t lookup[2048]) {
    for (int32_t i = 0; i < 2048; ++i) {
        const int32_t x = 8 * i;
        int32_t v;
        if (x <= tone[0]) v = x / 4;
        else if (x <= tone[1]) v = x < tone[4] ? -1 : (x - tone[4]) / 2;
        else if (x <= tone[2]) v = x < tone[5] ? -1 : x - tone[5];
        else if (x <= tone[3]) v = x < tone[6] ? -1 : 2 * (x - tone[6]);
        else v = x < tone[7] ? -1 : 4 * (x - tone[7]);
        lookup[i] = v < 0 ? 0 : v < 16384 ? uint16_t(v / 4) : uint16_t(4095);
    }
}

void QelEISInputBayerARW::DecodeGroup(const uint8_t g[18], uint16_t out[16]) {
    const uint32_t word = uint32_t(g[0]) | uint32_t(g[1]) << 8 | uint32_t(g[2]) << 16 | uint32_t(g[3]) << 24;
    const int32_t max = int32_t(word & 0x7FF);
    const int32_t min = int32_t(word >> 11 & 0x7FF);
    const int32_t imax = int32_t(word >> 22 & 0x0F);
    const int32_t imin = int32_t(word >> 26 & 0x0F);
    int32_t s = 0;
    while (s < 4 && (128 << s) <= max - min) ++s;
    int32_t bit = 30;
    for (int32_t l = 0; l < 16; ++l) {
        if (l == imax) {
            out[l] = uint16_t(max);
        } else if (l == imin) {
            out[l] = uint16_t(min);
        } else {
            // With equal max and min indexes the fifteenth code starts at bit 128, in the two
            // bytes that follow the group.
            const int32_t at = bit >> 3;
            const uint32_t two = uint32_t(g[at]) | uint32_t(g[at + 1]) << 8;
            const int32_t v = (int32_t(two >> (bit & 7) & 0x7F) << s) + min;
            out[l] = uint16_t(v > 2047 ? 2047 : v);
            bit += 7;
        }
    }
}

QelEISInputBayerARW::QelEISInputBayerARW()
    : m_rectValid{0, 0, 0, 0}, m_nRawDataOffset(0), m_nRawHeight(0), m_nColorAddress(0), m_nRawType(-1) {
    QelZTiffExifSonyARW sony;
    SetTiffExif(&sony);
}

QelEISInputBayerARW::~QelEISInputBayerARW() {
    Close();
    DropReadState();
}

QelEImageServerInput* QelEISInputBayerARW::NewMySelf() const { return new (std::nothrow) QelEISInputBayerARW(); }

void QelEISInputBayerARW::DropReadState() {
    if (QelZDecompressorSonyARW* d = m_Decompressor.Get()) d->Close();
    m_Decompressor.Release();
    m_bufLine.DeleteFunc();
    m_ToneLookup.DeleteFunc();
}

// ---------------------------------------------------------------------------------------------
// Open and close

int16_t QelEISInputBayerARW::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                          _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                          QelEImageInfo* info) {
    int16_t st = QelEISInputBayerBase::OpenInternal(storage, requested, format, nullptr, min, max, info);
    if (st != 0 || !info) return st;
    if (requested != TD::PF_DEFAULT && requested != TD::PF_GRAY16 && requested != TD::PF_BAYER) return -1;
    const QelZTiffExif* exif = info->GetConstTiffExif();
    if (!exif || exif->GetObjectType() != kSonyReaderType) return -1;
    const QelZTiffExifSonyARW& sony = static_cast<const QelZTiffExifSonyARW&>(*exif);
    const CameraRow* camera = GetCameraRow(sony.GetCameraID());
    if (!camera) return -1;
    const int32_t width = sony.GetRawImageWidth(), height = sony.GetRawImageHeight();
    // Sides beyond 65535 are no camera's; refusing them keeps every line size in range.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return -1;
    if (imageRect) *imageRect = _QELZRECT{0, 0, width, height};
    _QELZRECT valid = camera->right > 0 ? _QELZRECT{camera->left, camera->top, camera->right, camera->bottom}
                                        : _QELZRECT{0, 0, width, height};
    // A body whose table rectangle does not fit the file's raw size keeps what lies inside it.
    valid.right = std::min(valid.right, width);
    valid.bottom = std::min(valid.bottom, height);
    if (valid.left >= valid.right || valid.top >= valid.bottom) valid = _QELZRECT{0, 0, width, height};
    m_rectValid = valid;

    const QelERawInfo* attached = GetRawInfo(info);
    QelERawInfo raw = attached ? *attached : QelERawInfo();
    const double gain = GetDevelopGain(*camera, sony.GetExifISOSpeedRatings());
    raw.m_bValidBrightnessGain = true;
    raw.m_dBrightnessGain = gain;
    double red = 1.0, blue = 1.0;
    if (sony.GetWhiteBalance(&red, &blue) != 0) red = blue = 1.0;
    raw.m_WBCamera.m_bValid = true;
    raw.m_WBCamera.m_dGainR = red;
    raw.m_WBCamera.m_dGainB = blue;
    TakePresets(&raw, sony, gain);
    if (camera->opticalBlack) {
        raw.m_bValidOBLevel = true;
        for (uint16_t& v : raw.m_nOBLevel) v = camera->opticalBlack;
    }
    if (camera->sensorWidth > 0) {
        raw.m_bValidSensorSize = true;
        raw.m_dSensorWidth = camera->sensorWidth;
        raw.m_dSensorHeight = camera->sensorHeight;
    }
    if (camera->name) raw.m_strCameraModel = camera->name;
    raw.m_CM[0] = QelERawInfoCM();
    raw.m_CM[0].m_bValid = true;
    if (SetRawInfo(info, raw) != 0) return -1;

    m_nRawDataOffset = sony.GetRawOffset();
    m_nRawHeight = sony.GetRawImageHeight();
    if (m_nRawDataOffset <= 0 || m_nRawHeight <= 0) return -1;
    m_nRawType = sony.GetRawType();
    int32_t address = 0;
    m_nColorAddress = sony.GetColorAddress(&address) == 0 ? address : 0;
    m_ToneTable.DeleteFunc();
    if (m_nRawType == 2) return sony.GetToneTable(&m_ToneTable);
    return 0;
}

int16_t QelEISInputBayerARW::CloseInternal() {
    if (QelZDecompressorSonyARW* d = m_Decompressor.Get()) d->Close();
    m_Decompressor.Release();
    m_bufLine.DeleteFunc();
    return 0;
}

int16_t QelEISInputBayerARW::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    if (!rect) return -1;
    int16_t st = QelEISInputBayerBase::OpenSequentialRead(rect, progress);
    if (st != 0) return st;
    const int32_t width = m_ImageRect.right - m_ImageRect.left;
    const int32_t height = m_ImageRect.bottom - m_ImageRect.top;
    m_bufLine.DeleteFunc();
    m_ToneLookup.DeleteFunc();
    if (QelZDecompressorSonyARW* d = m_Decompressor.Get()) d->Close();
    m_Decompressor.Release();
    if (m_nRawType == 0) {
        QelZDecompressorSonyARW* d = new (std::nothrow) QelZDecompressorSonyARW();
        st = d ? int16_t(0) : int16_t(-1);
        if (d) {
            m_Decompressor = d;
            st = d->Open(m_pStorage, QelZSize(width, height), m_nRawDataOffset, progress);
        }
        if (st != 0) {
            m_Decompressor.Release();
            QelEISInputBayerBase::CloseSequentialRead();
            return st;
        }
    } else if (m_nRawType == 1) {
        m_bufLine.NewFunc((3 * width + 7) / 2, 1);
    } else if (m_nRawType == 2 && m_ToneTable.GetCount() == 8) {
        if (m_bufLine.NewFunc((width + 31) / 32 * 32 + 64, 1) && m_ToneLookup.NewFunc(2048, 1))
            MakeToneLookup(m_ToneTable.GetData(), m_ToneLookup.GetData());
    }
    return 0;
}

int16_t QelEISInputBayerARW::CloseSequentialRead() {
    // Only the task that holds the read drops its state, while it still holds the input lock.
    if (IsOpen() && m_InputLock.GetOwner() == HostCurrentTaskID()) DropReadState();
    return QelEISInputBayerBase::CloseSequentialRead();
}

// ---------------------------------------------------------------------------------------------
// Lines

int16_t QelEISInputBayerARW::ReadAt(QelZStorage* storage, int64_t position, void* out, int64_t bytes) {
    if (position < 0 || bytes < 0 || position > INT32_MAX || bytes > INT32_MAX) return -1;
    const int64_t length = storage->GetLength();
    if (length >= 0 && position + bytes > length) return -1;
    const int16_t st = QelZStorageTools::SeekStorage(storage, int32_t(position), QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    return QelZStorageTools::ReadStorage(storage, out, int32_t(bytes));
}

int16_t QelEISInputBayerARW::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT, const QelZRect& imageRect,
                                             const QelZRect& readRect, const _QELZPIXEL64&, const _QELZPIXEL64&,
                                             int32_t y) {
    const int32_t width = imageRect.right - imageRect.left;
    const int32_t c = readRect.left - imageRect.left;
    const int32_t n = readRect.right - readRect.left;
    if (!storage || n <= 0 || c < 0 || c + n > width || y < 0 || y >= imageRect.bottom) return -1;
    uint16_t* dst = static_cast<uint16_t*>(out);
    switch (m_nRawType) {
        case 0: {
            QelZDecompressorSonyARW* d = m_Decompressor.Get();
            const uint16_t* line = d ? d->GetLineDatePtr(y) : nullptr;
            if (!line) return -1;
            if (dst) std::memcpy(dst, line + c, size_t(n) * 2);
            return 0;
        }
        case 1: return dst ? LinePacked12(storage, dst, width, c, n, y) : 0;
        case 2: return dst ? LineBlocks(storage, dst, width, c, n, y) : 0;
        case 3: return dst ? Line16(storage, dst, width, c, n, y) : 0;
        default: return -1;  // a layout this input cannot read
    }
}

int16_t QelEISInputBayerARW::LinePacked12(QelZStorage* storage, uint16_t* out, int32_t width, int32_t c, int32_t n,
                                          int32_t row) {
    if (!m_bufLine.GetData()) return -1;
    const int64_t rowStart = int64_t(m_nRawDataOffset) + int64_t(row) * ((12 * int64_t(width) + 7) / 8);
    uint8_t* b = m_bufLine.GetData();
    int32_t i = 0;
    const uint8_t* p = b;
    if ((c & 1) == 0) {
        const int64_t bytes = (12 * int64_t(n) + 7) / 8;
        const int16_t st = ReadAt(storage, rowStart + (12 * int64_t(c) + 7) / 8, b, bytes);
        if (st != 0) return st;
    } else {
        const int64_t bytes = (12 * int64_t(n) - 5) / 8 + 3;
        const int16_t st = ReadAt(storage, rowStart + (12 * int64_t(c) + 19) / 8 - 3, b, bytes);
        if (st != 0) return st;
        out[i++] = uint16_t(p[2] * 16 + (p[1] >> 4));
        p += 3;
    }
    for (; i + 1 < n; i += 2, p += 3) {
        out[i] = uint16_t(p[0] + (p[1] & 0x0F) * 256);
        out[i + 1] = uint16_t(p[2] * 16 + (p[1] >> 4));
    }
    if (i < n) out[i] = uint16_t(p[0] + (p[1] & 0x0F) * 256);
    return 0;
}

int16_t QelEISInputBayerARW::LineBlocks(QelZStorage* storage, uint16_t* out, int32_t width, int32_t c, int32_t n,
                                        int32_t row) {
    if (!m_bufLine.GetData() || m_ToneLookup.GetCount() != 2048) return -1;
    const int64_t rowBytes = (int64_t(width) + 31) / 32 * 32;
    const int32_t first = c / 32;
    const int32_t last = (c + n + 31) / 32;  // one past the last block
    // The two bytes after the last block are read too when the row holds them (a group whose
    // max and min indexes are equal takes its last code from there); else they are zero.
    const int64_t bytes = int64_t(last - first) * 32;
    const int64_t extra = int64_t(last) * 32 + 2 <= rowBytes ? 2 : 0;
    uint8_t* buf = m_bufLine.GetData();
    const int16_t st = ReadAt(storage, int64_t(m_nRawDataOffset) + int64_t(row) * rowBytes + int64_t(first) * 32,
                              buf, bytes + extra);
    if (st != 0) return st;
    if (!extra) buf[bytes] = buf[bytes + 1] = 0;
    const uint16_t* lookup = m_ToneLookup.GetData();
    uint16_t pix[32], group[16];
    int32_t k = 0;
    for (int32_t blk = first; blk < last; ++blk) {
        const uint8_t* b = buf + size_t(blk - first) * 32;
        DecodeGroup(b, group);
        for (int j = 0; j < 16; ++j) pix[2 * j] = lookup[group[j]];
        DecodeGroup(b + 16, group);
        for (int j = 0; j < 16; ++j) pix[2 * j + 1] = lookup[group[j]];
        const int32_t from = std::max(c - blk * 32, 0);
        const int32_t to = std::min(c + n - blk * 32, 32);
        for (int32_t x = from; x < to; ++x) out[k++] = pix[x];
    }
    return 0;
}

int16_t QelEISInputBayerARW::Line16(QelZStorage* storage, uint16_t* out, int32_t width, int32_t c, int32_t n,
                                    int32_t row) {
    const int16_t st = ReadAt(storage, int64_t(m_nRawDataOffset) + 2 * (int64_t(c) + int64_t(width) * row), out,
                              2 * int64_t(n));
    if (st != 0) return st;
    uint8_t* b = reinterpret_cast<uint8_t*>(out);
    for (int32_t i = 0; i < n; ++i) out[i] = uint16_t(LE16(b + 2 * i) >> 2);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Sub-images

QelZObjContainer<QelEImageServer> QelEISInputBayerARW::CreateSubImageISInternal(QelZStorage* storage,
                                                                                const QelZTiffExif* model,
                                                                                _SUBIMAGE_KIND kind, int32_t pyramid) {
    QelZObjContainer<QelEImageServer> result =
        QelEISInputBayerBase::CreateSubImageISInternal(storage, model, kind, pyramid);
    if (result.Get() || !model || model->GetObjectType() != kSonyReaderType) return result;
    const QelZTiffExifSonyARW& sony = static_cast<const QelZTiffExifSonyARW&>(*model);
    int32_t offset = -1;
    if (kind & TD::SK_THUMBNAIL_MASK)
        offset = sony.GetThumbnailJpegOffset();
    else if (kind & (TD::SK_SCREENNAIL | TD::SK_INTERMEDIATE1))
        offset = sony.GetScreennailJpegOffset();
    if (offset >= 0) {
        const _ORIENTATION orientation = QelZTiffExif::ConvOrientation(model->GetOrientation(0), 1);
        if (QelEImageServer* node = CreateSubImageISFromJPEG(storage, orientation, offset, pyramid))
            result = QelZObjContainer<QelEImageServer>(node);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Recogniser

QelZFileFormatChecker* QelEISInputBayerARW::ZizuvoroNewInstanceSelf() {
    return new (std::nothrow) QelEISInputBayerARW();
}

QelZString QelEISInputBayerARW::ZizuvoroGetFileExtSelf() const { return QelZString("ARW"); }

bool QelEISInputBayerARW::ZizuvoroPreCheckSelf(const unsigned char* bytes) {
    if (!bytes) return false;
    QelZBuffer<uint8_t> head(QelZTiffExifSonyARW::kPreCheckBytes);
    if (!head.GetData()) return false;
    std::memcpy(head.GetData(), bytes, size_t(QelZTiffExifSonyARW::kPreCheckBytes));
    return QelZTiffExifSonyARW::PreCheckARW(head) == 0;
}

bool QelEISInputBayerARW::ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) {
    QelZTiffExifSonyARW sony;
    int32_t n = -1;
    if (sony.IsValidARW(&storage, &n) != 0) return false;
    value = uint64_t(int64_t(n));
    return true;
}
