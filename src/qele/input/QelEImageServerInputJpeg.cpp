#include "qele/input/QelEImageServerInputJpeg.h"

#include <memory>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"

QelEImageServerInputJpeg::~QelEImageServerInputJpeg() { Close(); }

QelEImageServerInput* QelEImageServerInputJpeg::NewMySelf() const {
    return new (std::nothrow) QelEImageServerInputJpeg();
}

int16_t QelEImageServerInputJpeg::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                               _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                               QelEImageInfo* info) {
    if (requested != QelEImageTypeDefine::PF_DEFAULT && requested != QelEImageTypeDefine::PF_BGRA32) return -1;
    if (!storage) return -1;
    const int32_t position = storage->GetMarker();
    if (position < 0) return -1;
    if (!m_pExif) SetTiffExif(nullptr);
    if (m_pExif) {
        std::unique_ptr<QelZTiffExif> before(m_pExif->Dup());
        m_pExif->SetCustomize(1);
        if (m_pExif->Read(storage) == 0) {
            if (info) info->SetTiffExif(m_pExif);
        } else if (before) {
            SetTiffExif(before.get());
            if (info) info->SetTiffExif(before.get());
        }
    }
    if (QelZStorageTools::SeekStorage(storage, position, QelZStorage::FROM_BEGIN) != 0) return -1;
    return QelEImageServerInputJpegBase::OpenInternal(storage, requested, format, imageRect, min, max, info);
}
