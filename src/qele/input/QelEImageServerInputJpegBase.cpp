#include "qele/input/QelEImageServerInputJpegBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJImageWriter.h"
#include "qelbh/jpeg/QelBHJpegInfo.h"
#include "qelbh/jpeg/QelBHJpegQuality.h"
#include "qelbh/jpeg/QelBHJpegReadStorage.h"
#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qele/cache/QelEGlobalTccbCacheElement.h"
#include "qele/node/QelEImageInfo.h"
#include "qely/QelYProgressCancel.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/runtime/QelZCacheMan.h"
#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/runtime/QelZProgressDivide.h"
#include "qelz/runtime/QelZThreadBase.h"
#include "qelz/tccb/QelZTccb.h"

std::atomic<uint8_t> QelEImageServerInputJpegBase::ms_bFancyUpsampleDefault{0};
std::atomic<int32_t> QelEImageServerInputJpegBase::ms_WholeImageDecodes{0};
const int32_t QelEImageServerInputJpegBase::PyramidAbility[5] = {1, 2, 4, 8, 0};

namespace {

// Looking an entry up and registering a new one happen under this lock, so two nodes that miss
// the same key at once cannot both register (and both decode).
std::mutex& GlobalCacheRegisterLock() {
    static std::mutex lock;
    return lock;
}

int16_t Clamp16(int32_t v) noexcept { return int16_t(std::min(32767, std::max(-32768, v))); }

}  // namespace

QelEImageServerInputJpegBase::QelEImageServerInputJpegBase()
    : m_pDecoder(nullptr),
      m_bOwnDecoder(0),
      m_pWriter(nullptr),
      m_bOwnWriter(0),
      m_pJpegInfo(nullptr),
      m_bOwnJpegInfo(0),
      m_bOpened(0),
      m_nCurrentLine(-1),
      m_bIgnoreColorSpace(0),
      m_bDecoderOpen(0),
      m_nStartMarker(0),
      m_bFancyUpsample(ms_bFancyUpsampleDefault.load()),
      m_bYCbCr16(0),
      m_bWholeImageCache(0),
      m_bStorageReadOpen(0),
      m_bAccessOpen(0),
      m_bReadOpen(0) {}

QelEImageServerInputJpegBase::~QelEImageServerInputJpegBase() {
    Close();
    m_CacheElementModify.Release();
    m_CacheElement.Release();
    m_PristineTccb.Release();
    if (m_bAccessOpen) m_PixelsIO.EndAccess(nullptr);
    m_DecodedTccb.Release();
    CloseJpeg();
}

QelEImageServerInputJpegBase* QelEImageServerInputJpegBase::Cast(QelEImageServer* node) noexcept {
    if (!node) return nullptr;
    switch (node->GetObjectType()) {
        case 1100: case 1110: case 1200: case 1210: case 2310: case 2320:
            return static_cast<QelEImageServerInputJpegBase*>(node);
        default:
            return nullptr;
    }
}

const QelEImageServerInputJpegBase* QelEImageServerInputJpegBase::Cast(const QelEImageServer* node) noexcept {
    return Cast(const_cast<QelEImageServer*>(node));
}

QelEImageServerInput* QelEImageServerInputJpegBase::NewMySelf() const {
    return new (std::nothrow) QelEImageServerInputJpegBase();
}

const int32_t* QelEImageServerInputJpegBase::GetPyramidAbility() const { return PyramidAbility; }

QelZTccb* QelEImageServerInputJpegBase::GetDecodedTccb() const noexcept { return m_DecodedTccb.Get(); }

QelZTccb* QelEImageServerInputJpegBase::GetPristineTccb() const noexcept { return m_PristineTccb.Get(); }

bool QelEImageServerInputJpegBase::IsOverheadPartialGet() const { return !m_bWholeImageCache; }

bool QelEImageServerInputJpegBase::CanFastResponsePartialGet() const {
    if (m_bWholeImageCache) return m_DecodedTccb.Get() != nullptr;
    return QelEImageServerInputStorage::CanFastResponsePartialGet();
}

int16_t QelEImageServerInputJpegBase::SetIgnoreColorSpace(uint8_t ignore) {
    m_bIgnoreColorSpace = ignore ? 1 : 0;
    return 0;
}

// ---- Decoder ----

int16_t QelEImageServerInputJpegBase::CloseJpeg() {
    const bool wasOpen = m_pDecoder && m_bDecoderOpen;
    if (wasOpen) {
        m_pDecoder->Close();
        m_nCurrentLine = -1;
    }
    if (m_pDecoder) m_pDecoder->m_pWriter = nullptr;
    delete m_pDecoder;
    m_pDecoder = nullptr;
    m_bOwnDecoder = 0;
    delete m_pWriter;
    m_pWriter = nullptr;
    m_bOwnWriter = 0;
    delete m_pJpegInfo;
    m_pJpegInfo = nullptr;
    m_bOwnJpegInfo = 0;
    m_LineBuffer.DeleteFunc();
    m_bDecoderOpen = 0;
    return wasOpen ? 0 : -1;
}

int16_t QelEImageServerInputJpegBase::OpenJpeg(QelZStorage* storage) {
    CloseJpeg();
    if (!storage) return -1;
    auto fail = [this]() -> int16_t {
        CloseJpeg();
        return -1;
    };
    auto newReader = [this]() {
        m_pDecoder = new (std::nothrow) QelBHJpegReadStorage();
        m_bOwnDecoder = m_pDecoder ? 1 : 0;
        if (m_pDecoder) m_pDecoder->m_bSmoothUpsampling = m_bFancyUpsample != 0;
        return m_pDecoder != nullptr;
    };
    if (!newReader()) return fail();

    int32_t factor = GetNowPyramidResolutionFact();
    // The codec's reduced line decoding hands out 8-bit colour only; the 16-bit samples come at
    // full size.
    bool opened = !(m_bYCbCr16 && factor >= 2) && m_pDecoder->Open(storage, factor);
    if (!opened && factor >= 2 && GetPyramidAutomatic() > 0) {
        // One retry at full size from the stream's start; the factor follows, so the node's
        // mapping to the full resolution stays true to the size it reports.
        delete m_pDecoder;
        m_pDecoder = nullptr;
        if (QelZStorageTools::SeekStorage(storage, m_nStartMarker, QelZStorage::FROM_BEGIN) != 0 || !newReader())
            return fail();
        factor = 1;
        opened = m_pDecoder->Open(storage, 1);
        if (opened) QelEImageServerInputStorage::SetPyramid(1);
    }
    if (!opened) return fail();

    m_pJpegInfo = new (std::nothrow) QELBHJIMAGEINFO{};
    m_bOwnJpegInfo = m_pJpegInfo ? 1 : 0;
    if (!m_pJpegInfo || !m_pDecoder->GetImageInfo(m_pJpegInfo, true, nullptr, nullptr, nullptr)) return fail();
    // Frames the codec decodes: 8-bit baseline and progressive.
    if (m_pJpegInfo->frameMarker != QELBHJPEGINFO::SOF0 && m_pJpegInfo->frameMarker != QELBHJPEGINFO::SOF2)
        return fail();
    if (m_pJpegInfo->precision != 8 || m_pJpegInfo->width <= 0 || m_pJpegInfo->height <= 0) return fail();
    if (m_pJpegInfo->outputWidth <= 0 || m_pJpegInfo->outputHeight <= 0) return fail();
    if (!m_bIgnoreColorSpace && m_pJpegInfo->colourSpace != kQelBHColourYCbCr) return fail();

    try {
        if (m_bYCbCr16)
            m_pWriter = new QelBHJYCbCr16Writer(m_pJpegInfo);
        else
            m_pWriter = new QelBHJDIBWriter(m_pJpegInfo, nullptr);
    } catch (...) {
        m_pWriter = nullptr;
    }
    m_bOwnWriter = m_pWriter ? 1 : 0;
    if (!m_pWriter) return fail();
    if (factor == 1) m_pDecoder->Rewind();
    m_pDecoder->m_pWriter = m_pWriter;

    // One line of the larger of the full and the output width: at 1/8 whole MCUs may be wider
    // than a narrow image.
    const int64_t width = std::max(m_pJpegInfo->width, m_pJpegInfo->outputWidth);
    const int64_t bytes = width * DecodedPixelBytes();
    if (bytes > INT32_MAX || !m_LineBuffer.NewFunc(int32_t(bytes), 1)) return fail();
    m_nCurrentLine = 0;
    m_bDecoderOpen = 1;
    return 0;
}

// ---- Open and close ----

int16_t QelEImageServerInputJpegBase::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested,
                                                   _PIXEL_FORMAT* format, _QELZRECT* imageRect, _QELZPIXEL64* min,
                                                   _QELZPIXEL64* max, QelEImageInfo* info) {
    if (requested != QelEImageTypeDefine::PF_DEFAULT && requested != QelEImageTypeDefine::PF_BGRA32) return -1;
    if (!storage) return -1;
    if (GetPyramidAutomatic() >= 0) {
        const QelZSize size = QelBHJpegTools::GetImageSize(*storage);
        if (size.cx <= 0 || size.cy <= 0) return -1;
        QelEImageServerInputStorage::SetPyramid(CalcPyramidAutomaticResolutionFact(std::max(size.cx, size.cy)));
    }
    if (m_bOpened) return -1;
    m_nStartMarker = storage->GetMarker();
    if (m_nStartMarker < 0) return -1;
    if (OpenJpeg(storage) != 0) return -1;
    m_bOpened = 1;
    *format = m_bYCbCr16 ? QelEImageTypeDefine::PF_SIGNED48 : QelEImageTypeDefine::PF_BGRA32;
    *imageRect = _QELZRECT{0, 0, m_pJpegInfo->outputWidth, m_pJpegInfo->outputHeight};
    *min = _QELZPIXEL64{0, 0, 0, 0};
    *max = _QELZPIXEL64{255, 255, 255, 255};
    if (info) {
        QelBHJpegQuality quality;
        quality.SetQuantizetable(*m_pJpegInfo);
        info->SetJpegQuality(quality);
        info->SetPixelFormatII(29);
    }
    return 0;
}

int16_t QelEImageServerInputJpegBase::CloseInternal() {
    const int16_t st = CloseJpeg();
    m_bOpened = 0;
    m_nStartMarker = 0;
    ReleaseDecodedImages();
    return st;
}

void QelEImageServerInputJpegBase::ReleaseDecodedImages() {
    if (m_bAccessOpen) {
        m_PixelsIO.EndAccess(nullptr);
        m_bAccessOpen = 0;
    }
    m_PristineTccb.Release();
    m_DecodedTccb.Release();
}

// ---- Lines ----

int16_t QelEImageServerInputJpegBase::Skip(int32_t count) {
    if (!m_bOpened) return -1;
    if (count <= 0) return 0;
    QelYProgressCancel cancel(m_pProgress);
    cancel.SetInterval(1);
    const bool fromImage = m_bWholeImageCache && m_DecodedTccb.Get() && m_bAccessOpen;
    for (int32_t i = 0; i < count; ++i) {
        if (cancel.CheckCancel()) return 1;
        if (fromImage) {
            if (m_PixelsIO.GetPixels(nullptr) != 0) return -1;
        } else {
            if (!m_pDecoder || !m_bDecoderOpen || !m_pDecoder->LRead(nullptr)) return -1;
        }
        ++m_nCurrentLine;
    }
    return 0;
}

int16_t QelEImageServerInputJpegBase::GetLineInternal(QelZStorage*, void* out, _PIXEL_FORMAT format,
                                                      const QelZRect& imageRect, const QelZRect& readRect,
                                                      const _QELZPIXEL64&, const _QELZPIXEL64& max, int32_t y) {
    if (!m_bOpened) return -1;
    if (y < m_nCurrentLine || y >= imageRect.bottom - imageRect.top) return -2;
    if (y > m_nCurrentLine) {
        const int16_t st = Skip(y - m_nCurrentLine);
        if (st != 0) return st;
    }
    if (m_bYCbCr16 && format != QelEImageTypeDefine::PF_BGR48 && format != QelEImageTypeDefine::PF_SIGNED48)
        return -3;
    const int32_t bpp = DecodedPixelBytes();
    uint8_t* line = m_LineBuffer.GetData();
    const int32_t capacity = m_LineBuffer.GetCount();
    if (!line || readRect.left < 0 || int64_t(readRect.right) * bpp > capacity || readRect.right < readRect.left)
        return -3;
    if (m_bWholeImageCache && m_DecodedTccb.Get() && m_bAccessOpen) {
        if (m_PixelsIO.GetPixels(line + int64_t(readRect.left) * bpp) != 0) return -3;
    } else {
        if (!m_pDecoder || !m_bDecoderOpen || !m_pDecoder->LRead(line)) return -3;
    }
    ++m_nCurrentLine;
    if (!out) return 0;

    const int32_t count = readRect.right - readRect.left;
    const uint8_t* src = line + int64_t(readRect.left) * bpp;
    if (m_bYCbCr16) {
        // Y from 0 (black) to 1020 (white), Cb and Cr centred on 0, all at four times the 8-bit
        // scale; coefficients of the caller's maximum prepared once per line.
        const int32_t kB = int32_t(std::floor(1.772 * max.b + 0.5));
        const int32_t kG1 = int32_t(std::floor(0.3441 * max.g + 0.5));
        const int32_t kG2 = int32_t(std::floor(0.7141 * max.g + 0.5));
        const int32_t kR = int32_t(std::floor(1.402 * max.r + 0.5));
        int16_t* dst = static_cast<int16_t*>(out);
        for (int32_t i = 0; i < count; ++i, src += 6, dst += 3) {
            int16_t s[3];
            std::memcpy(s, src, 6);
            const int32_t Y = uint16_t(s[0]), cb = s[1], cr = s[2];
            dst[0] = Clamp16((Y * int32_t(max.b) + cb * kB) / 1020);
            dst[1] = Clamp16((Y * int32_t(max.g) - cb * kG1 - cr * kG2) / 1020);
            dst[2] = Clamp16((Y * int32_t(max.r) + cr * kR) / 1020);
        }
    } else if (format == QelEImageTypeDefine::PF_BGR48) {
        uint16_t* dst = static_cast<uint16_t*>(out);
        const uint32_t mb = max.b, mg = max.g, mr = max.r;
        for (int32_t i = 0; i < count; ++i, src += 3, dst += 3) {
            dst[0] = uint16_t(src[0] * mb / 255);
            dst[1] = uint16_t(src[1] * mg / 255);
            dst[2] = uint16_t(src[2] * mr / 255);
        }
    } else {
        uint8_t* dst = static_cast<uint8_t*>(out);
        const uint8_t alpha = uint8_t(max.a & 0xFF);
        for (int32_t i = 0; i < count; ++i, src += 3, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = alpha;
        }
    }
    return 0;
}

// ---- Sequential read ----

int16_t QelEImageServerInputJpegBase::EndRead() {
    if (m_bAccessOpen) {
        m_PixelsIO.EndAccess(nullptr);
        m_bAccessOpen = 0;
    }
    CloseJpeg();
    int16_t st = 0;
    if (m_bStorageReadOpen) {
        st = QelEImageServerInputStorage::CloseSequentialRead();
        m_bStorageReadOpen = 0;
    }
    ProgressEnd2();
    return st;
}

int16_t QelEImageServerInputJpegBase::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_ReadLock.Lock();
    if (m_bReadOpen || !m_bOpened || !GetStorage()) {
        m_ReadLock.Unlock();
        return -1;
    }
    const _QELZRECT r = CalcDefaultRect(rect, 0);
    int16_t st;
    if (!m_bWholeImageCache) {
        st = QelEImageServerInputStorage::OpenSequentialRead(&r, progress);
        if (st == 0) {
            m_bStorageReadOpen = 1;
            QelZStorage* storage = GetStorage();
            st = QelZStorageTools::SeekStorage(storage, m_nStartMarker, QelZStorage::FROM_BEGIN);
            if (st == 0) st = OpenJpeg(storage);
        }
    } else {
        st = OpenWholeImageRead(r, progress);
    }
    if (st != 0) {
        EndRead();
        m_CacheElementModify.Release();
        m_CacheElement.Release();
        m_ReadLock.Unlock();
        return st;
    }
    m_bReadOpen = 1;
    return 0;
}

int16_t QelEImageServerInputJpegBase::CloseSequentialRead() {
    if (!m_bReadOpen) return -1;
    const int16_t st = EndRead();
    m_bReadOpen = 0;
    m_ReadLock.Unlock();
    return st;
}

// ---- Whole-image mode ----

int16_t QelEImageServerInputJpegBase::TakeGlobalCacheEntry(QelZProgress* progress) {
    GlobalCache* cache = GetGlobalCache();
    if (!cache) return 0;
    // A node never waits for an entry it fills itself.
    if (m_CacheElementModify.Get()) return -1;
    QelZCacheManKey key;
    if (GetCacheManKey(&key, nullptr, nullptr) != 0) {
        QELZ_ASSERT(false, "QelEImageServerInputJpegBase::OpenSequentialRead() : "
                           "キャッシュキーが得られないため、グローバルキャッシュを行うことはできません。");
        return 0;
    }
    // The pixel size, and after it what else changes the decoded pixels: the factor (the size)
    // and the chroma upsampling.
    key.Append32(uint32_t(DecodedPixelBytes()));
    key.Append32(uint32_t(GetNowPyramidResolutionFact()));
    key.SetBoolean(m_bFancyUpsample);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(GlobalCacheRegisterLock());
            m_CacheElement.Release();
            m_CacheElementModify.Release();
            if (cache->Get(key, &m_CacheElement, &m_CacheElementModify, 1, 1, nullptr) != 0) {
                // No entry: register an empty one, held for filling before anybody can find it.
                QelEGlobalTccbCacheElement* element = new (std::nothrow) QelEGlobalTccbCacheElement();
                if (!element) return 0;
                m_CacheElement = element;
                m_CacheElementModify = m_CacheElement.LockForModify(1);
                if (!m_CacheElementModify.Get() || cache->Set(key, m_CacheElement) != 0) {
                    QELZ_ASSERT(false, "QelEImageServerInputJpegBase::OpenSequentialRead() : "
                                       "グローバルキャッシュへのセットに失敗しました。");
                    m_CacheElementModify.Release();
                    m_CacheElement.Release();
                }
                return 0;
            }
            if (QelEGlobalTccbCacheElement* element = m_CacheElementModify.Get()) {
                if (QelZTccb* image = element->m_Tccb.Get()) {
                    QelZTccb* decoded = image->DupTccb(-1, 0, nullptr);
                    QelZTccb* pristine = image->DupTccb(-1, 0, nullptr);
                    if (decoded && pristine) {
                        m_DecodedTccb = decoded;
                        m_PristineTccb = pristine;
                    } else {
                        QelZObjContainer<QelZTccb> drop1(decoded), drop2(pristine);
                    }
                }
                return 0;
            }
            m_CacheElement.Release();
        }
        // Another node is decoding this image: wait for it to publish or give up.
        if (progress && progress->IsCancel()) return 1;
        QelZThreadBase::SleepStatic(10);
    }
}

int16_t QelEImageServerInputJpegBase::DecodeWholeImage(const _QELZRECT& r, QelZProgress* progress) {
    QelZStorage* storage = GetStorage();
    int16_t st = QelZStorageTools::SeekStorage(storage, m_nStartMarker, QelZStorage::FROM_BEGIN);
    if (st == 0) st = OpenJpeg(storage);
    if (st != 0) return st;
    const int32_t bpp = DecodedPixelBytes();
    QelZTccb* image = QelEImageBasicFunctions::CreateTccb(bpp);
    if (!image) return -1;
    m_DecodedTccb = image;
    ms_WholeImageDecodes.fetch_add(1);

    const _QELZRECT all = GetImageRect();
    QelZTccbPixelsIO writer;
    st = writer.BeginAccess(image, QelZTccbPixelsIO::_ORIENTATION(1), 1, &all, 1);
    if (st != 0) return st;
    const int64_t lineBytes = int64_t(all.right - all.left) * bpp;
    if (lineBytes > m_LineBuffer.GetCount() && (lineBytes > INT32_MAX || !m_LineBuffer.NewFunc(int32_t(lineBytes), 1)))
        st = -1;
    if (st == 0) st = ProgressStart2(progress, all.bottom - all.top);
    if (st == 0) {
        QelZObjContainer<QelZProgressDivide> divide;
        GetProgressDivide(&divide);
        st = QelEImageServerInputStorage::OpenSequentialRead(&r, divide.Get());
        if (st == 0) m_bStorageReadOpen = 1;
    }
    for (int32_t y = all.top; st == 0 && y < all.bottom; ++y) {
        st = Progress2(y - all.top);
        if (st == 0 && !m_pDecoder->LRead(m_LineBuffer.GetData())) st = -1;
        if (st == 0) st = writer.SetPixels(m_LineBuffer.GetData());
        if (st == 0) ++m_nCurrentLine;
    }
    writer.EndAccess(nullptr);
    if (st != 0) return st;
    QelZTccb* pristine = image->DupTccb(-1, 0, nullptr);
    if (!pristine) return -1;
    m_PristineTccb = pristine;
    return 0;
}

void QelEImageServerInputJpegBase::PublishGlobalCacheEntry() {
    if (QelEGlobalTccbCacheElement* element = m_CacheElementModify.Get()) {
        if (m_PristineTccb.Get() && !element->m_Tccb.Get()) {
            if (QelZTccb* copy = m_PristineTccb->DupTccb(-1, 0, nullptr)) element->m_Tccb = copy;
        }
    }
    m_CacheElementModify.Release();
    m_CacheElement.Release();
}

int16_t QelEImageServerInputJpegBase::OpenWholeImageRead(const _QELZRECT& r, QelZProgress* progress) {
    const int32_t bpp = DecodedPixelBytes();
    if (m_DecodedTccb.Get() && m_DecodedTccb->GetPixelSize() != bpp) ReleaseDecodedImages();
    int16_t st = 0;
    if (!m_DecodedTccb.Get()) st = TakeGlobalCacheEntry(progress);
    if (st == 0) {
        if (!m_DecodedTccb.Get()) {
            st = DecodeWholeImage(r, progress);
            if (st != 0) ReleaseDecodedImages();
        } else {
            st = QelEImageServerInputStorage::OpenSequentialRead(&r, progress);
            if (st == 0) m_bStorageReadOpen = 1;
        }
    }
    // Waiting nodes take the image now, or decode for themselves after a failure.
    PublishGlobalCacheEntry();
    if (st != 0) return st;

    // Rows of the read rectangle within the image.
    const _QELZRECT img = GetImageRect();
    const _QELZRECT c{std::max(r.left, img.left), std::max(r.top, img.top), std::min(r.right, img.right),
                      std::min(r.bottom, img.bottom)};
    if (c.left < c.right && c.top < c.bottom) {
        st = m_PixelsIO.BeginAccess(m_DecodedTccb.Get(), QelZTccbPixelsIO::_ORIENTATION(1), 0, &c, 1);
        if (st != 0) {
            ReleaseDecodedImages();
            return st;
        }
        m_bAccessOpen = 1;
        const int64_t bytes = int64_t(bpp) * c.right;
        if (bytes > m_LineBuffer.GetCount() && (bytes > INT32_MAX || !m_LineBuffer.NewFunc(int32_t(bytes), 1))) {
            ReleaseDecodedImages();
            return -1;
        }
    }
    m_nCurrentLine = c.top;
    return 0;
}

int16_t QelEImageServerInputJpegBase::ImportCache(const QelEImageServer* other, uint8_t tryLock) {
    if (!m_bWholeImageCache) return QelEImageServerInputStorage::ImportCache(other, tryLock);
    if (other == this) return 0;
    if (tryLock) {
        if (!m_ReadLock.LockNoWait()) return -1;
    } else {
        m_ReadLock.Lock();
    }
    int16_t st = -1;
    const QelEImageServerInputJpegBase* src = Cast(other);
    if (!m_DecodedTccb.Get() && src) {
        auto takeFrom = [this](QelZTccb* image) -> int16_t {
            QelZTccb* a = image->DupTccb(-1, 0, nullptr);
            QelZTccb* b = a ? image->DupTccb(-1, 0, nullptr) : nullptr;
            if (!a || !b) {
                QelZObjContainer<QelZTccb> drop1(a), drop2(b);
                return -1;
            }
            m_DecodedTccb = a;
            m_PristineTccb = b;
            return 0;
        };
        // Holder copies keep the images alive while they are duplicated.
        QelZObjContainer<QelZTccb> pristine = src->m_PristineTccb;
        if (pristine.Get()) {
            st = takeFrom(pristine.Get());
        } else {
            const bool locked = tryLock ? src->m_ReadLock.LockNoWait() : (src->m_ReadLock.Lock(), true);
            if (locked) {
                QelZObjContainer<QelZTccb> decoded = src->m_DecodedTccb;
                if (decoded.Get()) st = takeFrom(decoded.Get());
                src->m_ReadLock.Unlock();
            }
        }
    }
    m_ReadLock.Unlock();
    return st;
}
