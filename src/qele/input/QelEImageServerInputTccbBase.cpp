#include "qele/input/QelEImageServerInputTccbBase.h"

#include <memory>
#include <new>

#include "host/tOSXFileSpec.h"
#include "qele/node/QelEImageInfo.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/tccb/QelE.h"
#include "qelz/tccb/QelZTccb.h"

QelEImageServerInputTccbBase::~QelEImageServerInputTccbBase() = default;

int16_t QelEImageServerInputTccbBase::SetImageInfo(const QelEImageInfo*) { return -1; }

int16_t QelEImageServerInputTccbBase::SetTccb(QelZTccb*, const _QELZRECT*, const _QELZPIXEL64*, const _QELZPIXEL64*) {
    return -1;
}

int16_t QelEImageServerInputTccbBase::SetIS(QelEImageServer*, _QELZRECT*) { return -1; }

int16_t QelEImageServerInputTccbBase::SetTccb(QelZTccb*, const _QELZRECT*, const _QELZPIXEL64*, const _QELZPIXEL64*,
                                              const _PIXEL_FORMAT*, const _COLORADDRESS*) {
    return -1;
}

int16_t QelEImageServerInputTccbBase::SetIS(QelEImageServer*, const _QELZRECT*, uint8_t, QelZProgress*, uint8_t,
                                            QelZTiffExifTypeDefine::_ORIENTATION, uint8_t) {
    return -1;
}

int16_t QelEImageServerInputTccbBase::OpenFile(const void* path, _PIXEL_FORMAT requested, uint8_t option) {
    if (requested != QelEImageTypeDefine::PF_BGRA32 && requested != QelEImageTypeDefine::PF_DEFAULT) return -1;
    if (!path) return -1;

    // The description: a working copy of the node's record, with the file's TIFF/Exif structure
    // when it has one.
    std::unique_ptr<QelEImageInfo> info;
    if (const QelEImageInfo* held = GetImageInfoPtr()) info.reset(held->Dup());
    if (!info) info.reset(new (std::nothrow) QelEImageInfo());
    if (!info) return -1;
    info->SetPixelFormatII(QelEImageInfo::PF2_NONE);
    info->ReadAdditionalInfo(path);

    {
        const QelZFileSpecify4html spec(*static_cast<const tOSXFileSpec*>(path));
        std::unique_ptr<QelZStorageFile> file(new (std::nothrow) QelZStorageFile(&spec));
        if (file && file->Open(QelZFile::PERM_READ) == 0) {
            if (!m_pExif) QelEImageServer::SetTiffExif(nullptr);
            if (m_pExif) {
                m_pExif->SetCustomize(1);
                if (m_pExif->Read(file.get()) == 0) info->SetTiffExif(m_pExif);
            }
            file->Close();
        }
    }

    info->MakeUpImageInfo();
    QelEImageServer::SetImageInfo(info.get());
    info.reset();

    QelZTccb* image = ReadInternal(path, option);
    if (!image) return -1;
    const int16_t st = QelEImageServerTccb::SetTccb(image, nullptr, nullptr, nullptr, nullptr, nullptr);
    DisposeTccb(image);
    if (st != 0) return st;
    // The node keeps a copy; a copy that could not be made leaves nothing to serve.
    return GetTccb() ? 0 : -1;
}

int16_t QelEImageServerInputTccbBase::CloseFile() { return 0; }

QelEImageServerInputX::~QelEImageServerInputX() = default;

QelZTccb* QelEImageServerInputX::ReadInternal(const void* path, uint8_t option) {
    return QelEImageBasicFunctions::ReadImageFile(path, option);
}
