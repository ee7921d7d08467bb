#include "qele/node/QelEImageServerTccb.h"

#include <cstring>
#include <new>
#include <vector>

#include "qele/node/QelEImageInfo.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/runtime/QelZProgressDivide.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"

namespace {

bool IsEmpty(const _QELZRECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// The source's range, format and colour address, handed to SetTccb together.
struct Range {
    _QELZPIXEL64 min, max;
    QelEImageServer::_PIXEL_FORMAT format;
    QelEImageServer::_COLORADDRESS address;
};

}  // namespace

QelEImageServerTccb::QelEImageServerTccb()
    : m_pTccb(nullptr),
      m_PixelFormat(-1),
      m_ColorAddress(0),
      m_PixelMinValue{0, 0, 0, 0},
      m_PixelMaxValue{0, 0, 0, 0},
      m_ImageRect{0, 0, 0, 0},
      m_LineCount(0) {}

QelEImageServerTccb::~QelEImageServerTccb() {
    DisposeTccb(m_pTccb);
    m_PixelsIO.EndAccess(nullptr);
}

QelEImageServerTccb* QelEImageServerTccb::Cast(QelEImageServer* node) noexcept {
    return QelEImageTypeDefine::CastRange<QelEImageServerTccb>(node, QelEImageTypeDefine::OT_TCCB,
                                                               QelEImageTypeDefine::OT_TCCB);
}

const QelEImageServerTccb* QelEImageServerTccb::Cast(const QelEImageServer* node) noexcept {
    return QelEImageTypeDefine::CastRange<const QelEImageServerTccb>(node, QelEImageTypeDefine::OT_TCCB,
                                                                     QelEImageTypeDefine::OT_TCCB);
}

int16_t QelEImageServerTccb::FillOutOfAreaColor(void* pixel, _PIXEL_FORMAT format) {
    if (pixel && format == QelEImageTypeDefine::PF_GRAY16) {
        std::memset(pixel, 0, 2);
        return 0;
    }
    return QelEImageServer::FillOutOfAreaColor(pixel, format);
}

// ---- Reading ----

int16_t QelEImageServerTccb::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_ReadLock.Lock();
    if (!m_pTccb) {
        m_ReadLock.Unlock();
        return -1;
    }
    const _QELZRECT r = CalcDefaultRect(rect, 0);
    const int16_t st = m_PixelsIO.BeginAccess(m_pTccb, QelZTccbPixelsIO::_ORIENTATION(1), 0, &r, 1);
    if (st != 0) {
        m_ReadLock.Unlock();
        return st;
    }
    ProgressStart(progress, r.bottom - r.top);
    m_LineCount = 0;
    return 0;
}

int16_t QelEImageServerTccb::GetLine(void* buffer) {
    const int16_t st = m_PixelsIO.GetPixels(buffer);
    if (st != 0) return st;
    return Progress(m_LineCount++);
}

int16_t QelEImageServerTccb::CloseSequentialRead() {
    const int16_t st = m_PixelsIO.EndAccess(nullptr);
    ProgressEnd();
    m_ReadLock.Unlock();
    return st;
}

int16_t QelEImageServerTccb::OpenTccbRead(const _QELZRECT* rect, QelZProgress*, _QELZRECT* filled) {
    if (filled) *filled = rect ? *rect : GetImageRect();
    return 0;
}

// ---- Taking an image ----

int16_t QelEImageServerTccb::SetTccb(QelZTccb* image, const _QELZRECT* rect, const _QELZPIXEL64* minValue,
                                     const _QELZPIXEL64* maxValue, const _PIXEL_FORMAT* format,
                                     const _COLORADDRESS* colorAddress) {
    QelZTccb* copy = nullptr;
    if (image) {
        QelZStBlock<QelZBlockSemaphore> lock(&image->GetTccbLock());
        if (QelZTccbSection* section = image->GetSection())
            copy = rect ? section->DupTccb(QelZRect(*rect), image, 0, -1, 0, nullptr)
                        : section->DupTccb(image, -1, 0, nullptr);
    }
    DisposeTccb(m_pTccb);
    m_pTccb = copy;

    if (rect) {
        m_ImageRect = *rect;
    } else if (copy) {
        const QelZRect& v = copy->GetValidRect();
        m_ImageRect = (v.left <= v.right && v.top <= v.bottom) ? _QELZRECT(v) : _QELZRECT{0, 0, 0, 0};
    } else {
        m_ImageRect = _QELZRECT{0, 0, 0, 0};
    }
    const int32_t size = copy ? copy->GetPixelSize() : 0;
    m_PixelMinValue = minValue ? *minValue : _QELZPIXEL64{0, 0, 0, 0};
    if (maxValue) {
        m_PixelMaxValue = *maxValue;
    } else {
        const uint16_t top = size == 4 ? 255 : (size == 2 || size == 6 || size == 8) ? 65535 : 0;
        m_PixelMaxValue = _QELZPIXEL64{top, top, top, top};
    }
    if (format) {
        m_PixelFormat = *format;
    } else if (copy) {
        m_PixelFormat = size == 4 ? 32 : size == 2 ? 16 : size == 6 ? 48 : size == 8 ? 64 : 0;
    }
    m_ColorAddress = colorAddress ? *colorAddress : 0;
    return 0;
}

// ---- Filling from another node ----

int16_t QelEImageServerTccb::SetIS(QelEImageServer* source, const _QELZRECT* rectIn, uint8_t readPixels,
                                   QelZProgress* progress, uint8_t addExifOrientation,
                                   QelZTiffExifTypeDefine::_ORIENTATION orientation, uint8_t toOrigin) {
    if (!source) return -1;
    const Range range{source->GetPixelMinValue(), source->GetPixelMaxValue(), source->GetPixelFormat(),
                      source->GetColorAddress()};
    const QelEImageInfo* info = static_cast<const QelEImageServer*>(source)->GetImageInfoPtr();
    if (!info) return -1;
    auto take = [&](QelZTccb* image, const _QELZRECT& r) {
        return SetTccb(image, &r, &range.min, &range.max, &range.format, &range.address);
    };

    _QELZRECT rect;
    if (rectIn) {
        rect = *rectIn;
    } else {
        rect = source->GetImageValidRect();
        if (toOrigin && !readPixels) rect = _QELZRECT{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    }

    int16_t st = 0;
    if (IsEmpty(rect) || !readPixels) {
        QelZTccb* blank = QelEImageBasicFunctions::CreateTccb(4);
        if (!blank) return -1;
        st = SetImageInfo(info);
        if (st == 0) {
            _QELZRECT target = rect;
            if (!IsEmpty(rect)) {
                if (addExifOrientation) orientation = QelZTiffExif::AddOrientation(info->GetOrientation(), orientation);
                if (orientation != 1 || toOrigin)
                    target = QelZTccbPixelsIO::ConvertRect(
                        rect, orientation, toOrigin ? QelZTccbPixelsIO::CONVERT_TO_ORIGIN : QelZTccbPixelsIO::CONVERT_KEEP_POSITION);
            }
            st = take(blank, target);
        }
        DisposeTccb(blank);
        if (st != 0) return st;
    } else {
        if (rect.left == 0 && rect.top == 0) toOrigin = 0;
        if (addExifOrientation) orientation = QelZTiffExif::AddOrientation(info->GetOrientation(), orientation);
        if (orientation == 1 && !toOrigin) {
            st = source->OpenTccbRead(&rect, progress, nullptr);
            if (st != 0) return st;
            QelZTccb* t = source->GetTccb();
            if (!t) {
                st = -1;
            } else {
                st = SetImageInfo(info);
                if (st == 0) st = take(t, rect);
            }
            source->CloseTccbRead();
            if (st != 0) return st;
        } else {
            st = SetImageInfo(info);
            if (st != 0) return st;
            if (m_pInfo) m_pInfo->SetOrientation(QelZTiffExifTypeDefine::_ORIENTATION(1));
            const int32_t bytes = source->GetPixelBytes();
            if (bytes <= 0) return -1;
            const int64_t width = int64_t(rect.right) - rect.left;
            std::vector<unsigned char> line;
            try {
                line.resize(size_t(width) * size_t(bytes));
            } catch (const std::bad_alloc&) {
                return -1;
            }
            QelZTccb* image = QelEImageBasicFunctions::CreateTccb(bytes);
            if (!image) return -1;
            ProgressStart2(progress, rect.bottom - rect.top);
            QelZObjContainer<QelZProgressDivide> divide;
            GetProgressDivide(&divide);
            st = source->OpenSequentialRead(&rect, divide.Get());
            if (st == 0) {
                const QelZRect target = QelZTccbPixelsIO::ConvertRect(
                    rect, orientation, toOrigin ? QelZTccbPixelsIO::CONVERT_TO_ORIGIN : QelZTccbPixelsIO::CONVERT_KEEP_POSITION);
                QelZTccbPixelsIO io;
                st = io.BeginAccess(image, orientation, 1, &target, 1);
                for (int32_t y = rect.top; st == 0 && y < rect.bottom; ++y) {
                    st = Progress2(y - rect.top);
                    if (st == 0) st = source->GetLine(line.data());
                    if (st == 0) st = io.SetPixels(line.data());
                }
                io.EndAccess(nullptr);
                if (st == 0) st = take(image, target);
                source->CloseSequentialRead();
            }
            DisposeTccb(image);
            ProgressEnd2();
            if (st != 0) return st;
        }
    }
    SetMappingToOrgResolution(source->GetMappingToOrgResolution());
    QelZCacheManKey key;
    if (source->GetCacheManKey(&key, nullptr, nullptr) == 0) SetCacheManKey(&key);
    return 0;
}
