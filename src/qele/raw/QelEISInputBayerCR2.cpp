#include "qele/raw/QelEISInputBayerCR2.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/HostThread.h"
#include "qelbh/jpeg/QelBHJLossLessDecoder.h"
#include "qele/node/QelEImageBasicFunctions.h"
#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/makernote/QelZTiffExifCanon.h"
#include "qelz/runtime/QelZGlobalFlags.h"
#include "qelz/tccb/QelZTccb.h"

namespace {

bool ModelIn(uint32_t id, std::initializer_list<uint32_t> ids) {
    for (uint32_t v : ids)
        if (v == id) return true;
    return false;
}

}  // namespace

QelEISInputBayerCR2::QelEISInputBayerCR2()
    : m_nMaxValueStatus(2),
      m_dScanMaxFactor(1.0),
      m_bAccessOpen(false),
      m_nNextTccbLine(0),
      m_nDecodeCount(0) {}

QelEISInputBayerCR2::~QelEISInputBayerCR2() {
    Close();
    m_PixelsIO.EndAccess(nullptr);
    ReleaseImages();
}

QelEISInputBayerCR2* QelEISInputBayerCR2::Cast(QelEImageServer* node) noexcept {
    return node && node->GetObjectType() == kObjectType ? static_cast<QelEISInputBayerCR2*>(node) : nullptr;
}

const QelEISInputBayerCR2* QelEISInputBayerCR2::Cast(const QelEImageServer* node) noexcept {
    return node && node->GetObjectType() == kObjectType ? static_cast<const QelEISInputBayerCR2*>(node) : nullptr;
}

QelEImageServerInput* QelEISInputBayerCR2::NewMySelf() const { return new (std::nothrow) QelEISInputBayerCR2(); }

QelEISInputBayerCR2::_COLORADDRESS QelEISInputBayerCR2::GetColorAddress() const {
    return ModelIn(m_CameraInfo.id, {0x02490000, 0x80000188, 0x80000218, 0x80000250, 0x80000261}) ? 2 : 0;
}

bool QelEISInputBayerCR2::IsWholeImageModel(uint32_t id, bool cr2) {
    if (ModelIn(id, {0x80000169, 0x80000188, 0x80000189, 0x80000190, 0x80000213, 0x80000215, 0x80000232, 0x80000234,
                     0x80000236}))
        return true;
    if (ModelIn(id, {0x80000174, 0x80000175})) return false;
    return cr2;
}

bool QelEISInputBayerCR2::IsWholeImageModel() const { return IsWholeImageModel(m_CameraInfo.id, m_bCR2); }

bool QelEISInputBayerCR2::HoldsDecodedImage() const noexcept { return m_spDecodedTccb.Get() != nullptr; }

bool QelEISInputBayerCR2::CanFastResponsePartialGet() const {
    if (!IsWholeImageModel()) return QelEISInputBayerCanonRawTiff::CanFastResponsePartialGet();
    return m_spDecodedTccb.Get() != nullptr;
}

int16_t QelEISInputBayerCR2::GetPixelMaxValueStatus(double* factor) const {
    if (factor) *factor = m_dScanMaxFactor;
    return int16_t(m_nMaxValueStatus);
}

void QelEISInputBayerCR2::ReleaseImages() {
    m_spDecodedTccb.Release();
    m_spSharedTccb.Release();
}

// ---------------------------------------------------------------------------------------------
// Open: the Canon open, then the saturation rule.

int16_t QelEISInputBayerCR2::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                          _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                          QelEImageInfo* info) {
    m_nMaxValueStatus = 2;
    m_dScanMaxFactor = 1.0;
    m_ExtraKey = QelZCacheManKey();
    const int16_t st = QelEISInputBayerCRW::OpenInternal(storage, requested, format, imageRect, min, max, info);
    if (st != 0 || !info || !max) return st;
    const QelZTiffExif* model = info->GetConstTiffExif();
    const int32_t iso = model ? model->GetExifISOSpeedRatings() : int32_t(0x80000000);
    const bool haveIso = iso != int32_t(0x80000000);
    const uint32_t id = m_CameraInfo.id;

    auto setLevel = [&](uint16_t level) {
        m_nMaxValueStatus = 1;
        *max = _QELZPIXEL64{level, level, level, level};
    };

    if (!QelZGlobalFlags::m_bEnableNewSaturate4CR2.load()) {
        // Default rule: 3150 at ISO 99 and below, for every model but two.
        if (haveIso && iso <= 99 && id != 0x80000169 && id != 0x80000215) setLevel(3150);
        return st;
    }
    if (!haveIso) return st;

    const _QELZPIXEL64 before = *max;
    bool keyed = true;
    double factor = -1.0;
    uint16_t level = 0;
    if (m_bsRAW) {
        if (id == 0x80000218) level = 9975, factor = 0.8;
        else if (ModelIn(id, {0x80000169, 0x80000215})) level = iso >= 100 ? 13000 : 12500, factor = 0.95;
        else if (ModelIn(id, {0x80000250, 0x80000261})) level = 11000, factor = 0.95;
        else level = 10500, factor = 0.95;
    } else if (ModelIn(id, {0x80000169, 0x80000215})) {
        level = 14500, factor = 30.0 / 31.0;
    } else if (ModelIn(id, {0x80000176, 0x80000190, 0x80000252})) {
        level = 11500, factor = 10.0 / 11.0;
    } else if (id == 0x80000218) {
        level = 12160, factor = 0.95;
    } else if (ModelIn(id, {0x80000250, 0x80000261})) {
        level = 12000, factor = 12.0 / 13.0;
    } else if (ModelIn(id, {0x80000174, 0x80000175, 0x80000188, 0x80000189, 0x80000213, 0x80000232, 0x80000234,
                            0x80000236, 0x80000254}) &&
               iso <= 99) {
        level = 3150;
        keyed = false;
    } else {
        keyed = false;
    }
    if (level) {
        setLevel(level);
        if (factor > 0) m_dScanMaxFactor = factor;
    }
    if (keyed) m_ExtraKey.Append16(1);
    const bool changed = max->b != before.b || max->g != before.g || max->r != before.r || max->a != before.a;
    const QelERawInfo* attached = GetRawInfo(info);
    if (changed && attached && before.g != 0) {
        QelERawInfo raw(*attached);
        raw.m_bValidBrightnessGain = true;
        raw.m_dBrightnessGain *= double(max->g) / double(before.g);
        const int16_t s = SetRawInfo(info, raw);
        if (s != 0) return s;
        m_ExtraKey.Append16(1);
    }
    return st;
}

int16_t QelEISInputBayerCR2::CloseInternal() {
    m_PixelsIO.EndAccess(nullptr);
    m_bAccessOpen = false;
    ReleaseImages();
    return QelEISInputBayerCanonRawTiff::CloseInternal();
}

// ---------------------------------------------------------------------------------------------
// Sequential read

int16_t QelEISInputBayerCR2::DecodeWholeImage(QelZProgress* progress) {
    // The slice table: count - 1, width of all but the last, width of the last; without it one
    // slice of the whole width. A table that does not tile the frame's line is refused.
    int32_t count = 1, sliceWidth = 0;
    if (m_bufCR2Slices.GetCount() == 3 && m_bufCR2Slices.GetData()) {
        const uint16_t* s = m_bufCR2Slices.GetData();
        count = int32_t(s[0]) + 1;
        sliceWidth = s[1];
        // A count of one slice (0 further) means no slicing; the widths are then not used.
        if (!m_bsRAW && s[0] > 0) {
            int32_t w = 0, h = 0;
            m_pDecoder->GetImageSize(&w, &h);
            if (int64_t(s[0]) * s[1] + s[2] != w) return -2;
        }
    }
    m_pDecoder->m_nSliceCount = count;
    m_pDecoder->m_nSliceWidth = sliceWidth;
    QelZTccb* image = QelEImageBasicFunctions::CreateTccb(m_bsRAW ? 6 : 2);
    if (!image) return -1;
    m_spDecodedTccb = image;
    ++m_nDecodeCount;
    if (!m_pDecoder->ReadImage(image, progress, nullptr)) return -2;
    QelZTccb* shared = image->DupTccb(-1, 0, nullptr);
    if (!shared) return -1;
    m_spSharedTccb = shared;
    return 0;
}

int16_t QelEISInputBayerCR2::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_ReadLock.Lock();
    int16_t st = QelEISInputBayerBase::OpenSequentialRead(rect, progress);
    if (st != 0) {
        m_ReadLock.Unlock();
        return st;
    }
    st = OpenDecoder(GetDecodeType());
    if (st != 0) {
        QelEISInputBayerBase::CloseSequentialRead();
        m_ReadLock.Unlock();
        return st;
    }
    m_nNextLine = 0;
    if (!IsWholeImageModel()) return 0;

    if (!m_spDecodedTccb.Get()) st = DecodeWholeImage(progress);
    if (st == 0) {
        // The rows the base reads: the requested rectangle clipped to the image.
        const _QELZRECT access = m_ReadRect;
        if (access.right > access.left && access.bottom > access.top) {
            st = m_PixelsIO.BeginAccess(m_spDecodedTccb.Get(), QelZTccbPixelsIO::_ORIENTATION(1), 0, &access, 0);
            m_bAccessOpen = st == 0;
        }
        m_nNextTccbLine = access.top;
    }
    if (st != 0) {
        m_PixelsIO.EndAccess(nullptr);
        m_bAccessOpen = false;
        ReleaseImages();
        DeleteDecoder();
        QelEISInputBayerBase::CloseSequentialRead();
        m_ReadLock.Unlock();
    }
    return st;
}

int16_t QelEISInputBayerCR2::CloseSequentialRead() {
    m_PixelsIO.EndAccess(nullptr);
    m_bAccessOpen = false;
    DeleteDecoder();
    const int16_t st = QelEISInputBayerBase::CloseSequentialRead();
    // The read lock of this task's read is given back whatever the base reports (its status may
    // come from the progress object after the input lock was released).
    if (m_ReadLock.GetOwner() == HostCurrentTaskID()) m_ReadLock.Unlock();
    return st;
}

int16_t QelEISInputBayerCR2::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format,
                                             const QelZRect& imageRect, const QelZRect& readRect,
                                             const _QELZPIXEL64& min, const _QELZPIXEL64& max, int32_t y) {
    if (!IsWholeImageModel())
        return QelEISInputBayerCanonRawTiff::GetLineInternal(storage, out, format, imageRect, readRect, min, max, y);
    const int32_t expected = m_nNextTccbLine++;
    QelZTccb* image = m_spDecodedTccb.Get();
    if (!image || !m_bAccessOpen) return -1;
    const QelZRect& valid = image->GetValidRect();
    if (valid.right <= valid.left || valid.bottom <= valid.top || y < valid.top || y >= valid.bottom)
        return -1;
    if (y != expected) {
        // The expected line moves on; the access moves with it, so that the next line delivered
        // is the row it is asked for.
        m_PixelsIO.GetPixels(nullptr);
        return -1;
    }
    if (readRect.left < valid.left || readRect.right > valid.right) return -1;
    if (!out) return m_PixelsIO.GetPixels(nullptr);
    const int16_t st = m_PixelsIO.GetPixels(out);
    if (st != 0) return st;
    if (m_bsRAW) {
        uint16_t* p = static_cast<uint16_t*>(out);
        const int64_t n = int64_t(readRect.right - readRect.left) * 3;
        for (int64_t i = 0; i < n; ++i) {
            const int32_t v = int32_t(int16_t(p[i])) - m_nsRAWOffset;
            p[i] = uint16_t(std::min(65535, std::max(0, v)));
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Sharing the decoded image

int16_t QelEISInputBayerCR2::ImportCache(const QelEImageServer* source, uint8_t tryOnly) {
    if (source == this) return 0;
    const QelEISInputBayerCR2* src = Cast(source);
    if (m_spDecodedTccb.Get() || !src) return -1;
    auto take = [this](QelZTccb* from) -> int16_t {
        QelZTccb* a = from->DupTccb(-1, 0, nullptr);
        QelZTccb* b = a ? from->DupTccb(-1, 0, nullptr) : nullptr;
        if (!a || !b) {
            QelZObjContainer<QelZTccb> drop1(a), drop2(b);
            return -1;
        }
        m_spDecodedTccb = a;
        m_spSharedTccb = b;
        return 0;
    };
    // Only the copy made right after a successful decode is handed on, never the image a read
    // of the source works on, and only under the source's read lock, so that no decode into it
    // is under way.
    if (tryOnly) {
        if (!src->m_ReadLock.LockNoWait()) return -1;
    } else {
        src->m_ReadLock.Lock();
    }
    QelZObjContainer<QelZTccb> shared = src->m_spSharedTccb;
    const int16_t st = shared.Get() ? take(shared.Get()) : int16_t(-1);
    src->m_ReadLock.Unlock();
    return st;
}

// ---------------------------------------------------------------------------------------------
// Recogniser

QelZFileFormatChecker* QelEISInputBayerCR2::ZizuvoroNewInstanceSelf() { return new (std::nothrow) QelEISInputBayerCR2(); }

QelZString QelEISInputBayerCR2::ZizuvoroGetFileExtSelf() const { return QelZString("CR2"); }

bool QelEISInputBayerCR2::ZizuvoroPreCheckSelf(const unsigned char* bytes) {
    if (!bytes) return false;
    QelZBuffer<uint8_t> head(10);
    if (!head.GetData()) return false;
    std::memcpy(head.GetData(), bytes, 10);
    return QelZTiffExifCanon::PreCheckCR2(head) == 0;
}

bool QelEISInputBayerCR2::ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) {
    QelZTiffExifCanon canon;
    int32_t n = -1;
    if (canon.IsValidCR2(&storage, &n) != 0) return false;
    value = uint64_t(int64_t(n));
    return true;
}
