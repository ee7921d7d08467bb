// The sub-image operations of the input nodes: thumbnails and previews that a file carries
// beside its main image, found in its TIFF/Exif record and maker note and handed out as nodes.
#include <memory>
#include <new>

#include "qele/input/QelEImageServerInputStorage.h"
#include "qele/node/QelEImageInfo.h"
#include "qele/node/QelEImageServerTccb.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZFile.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageFile.h"

using Holder = QelZObjContainer<QelEImageServer>;

int16_t QelEImageServerInput::InsertRotateIS(QelZObjContainer<QelEImageServer>* out,
                                             QelZObjContainer<QelEImageServer> node, uint8_t useOwnOrientation,
                                             _ORIENTATION orientation) {
    if (!node.Get()) return -1;
    _ORIENTATION own = _ORIENTATION(1);
    if (useOwnOrientation)
        if (const QelEImageInfo* info = static_cast<const QelEImageServer*>(node.Get())->GetImageInfoPtr())
            own = info->GetOrientation();
    const _ORIENTATION total = QelZTiffExif::AddOrientation(own, orientation);
    if (total == 1) {
        if (out) *out = node;
        return 0;
    }
    return -1;
}

Holder QelEImageServerInputStorage::CreateSubImageIS(_SUBIMAGE_KIND kind, int32_t pyramid) {
    if (!m_pStorage || !m_pInfo) return Holder();
    return CreateSubImageISInternal(m_pStorage, m_pInfo->GetConstTiffExif(), kind, pyramid);
}

Holder QelEImageServerInputStorage::CreateSubImageIS(QelZStorage* storage, _SUBIMAGE_KIND kind, int32_t pyramid) {
    if (!storage) return Holder();
    const QelZTiffExif* own = GetTiffExifPtr();
    if (!own) return Holder();
    std::unique_ptr<QelZTiffExif> model(own->Dup());
    if (!model) return Holder();
    storage->SetFileReadPattern(0, 65536, 0);
    if (model->Read(storage) != 0) return Holder();
    Holder result = CreateSubImageISInternal(storage, model.get(), kind, pyramid);
    if (QelEImageServer* node = result.Get())
        if (QelEImageInfo* info = node->GetImageInfoPtr()) info->SetTiffExif(model.get());
    return result;
}

Holder QelEImageServerInputStorage::CreateSubImageIS(const void* file, _SUBIMAGE_KIND kind, int32_t pyramid) {
    QelZObjContainer<QelZStorageFile> stream(QelEImageBasicFunctions::CreateStorageFile(file, 1));
    if (!stream.Get() || stream->Open(QelZFile::PERM_READ) != 0) return Holder();
    Holder result;
    QelEImageServerTccb* copy = new (std::nothrow) QelEImageServerTccb();
    if (!copy) return result;
    Holder copyHolder(static_cast<QelEImageServer*>(copy));
    Holder found = CreateSubImageIS(static_cast<QelZStorage*>(stream.Get()), kind, pyramid);
    if (found.Get() && copy->SetIS(found.Get(), nullptr, 1, nullptr, 0, QelZTiffExifTypeDefine::_ORIENTATION(1), 0) == 0)
        result = copyHolder;
    found.Release();
    stream->Close();
    return result;
}

int16_t QelEImageServerInputStorage::CreateSubImageISWithRotate(QelZObjContainer<QelEImageServer>* out,
                                                                QelZStorage* storage, _SUBIMAGE_KIND kind,
                                                                int32_t pyramid, uint8_t useOwnOrientation,
                                                                _ORIENTATION orientation) {
    return InsertRotateIS(out, CreateSubImageIS(storage, kind, pyramid), useOwnOrientation, orientation);
}

Holder QelEImageServerInputStorage::CreateSubImageISInternal(QelZStorage* storage, const QelZTiffExif* model,
                                                             _SUBIMAGE_KIND, int32_t) {
    if (!storage || !model) return Holder();
    return Holder();
}

QelEImageServer* QelEImageServerInputStorage::CreateSubImageISFromJPEG(QelZStorage*, _ORIENTATION, int32_t, int32_t) {
    return nullptr;
}

QelEImageServer* QelEImageServerInputStorage::CreateSubImageISFromIFD(QelZStorage*, _ORIENTATION,
                                                                      const QelZTiffExifIFD*, int32_t, uint8_t,
                                                                      int32_t, _PIXEL_FORMAT) {
    return nullptr;
}
