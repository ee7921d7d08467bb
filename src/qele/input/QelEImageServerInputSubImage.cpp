// The sub-image operations of the input nodes: thumbnails and previews that a file carries
// beside its main image, found in its TIFF/Exif record and maker note and handed out as nodes.
//
// A picture that can be collected into a buffer (an IFD 1 thumbnail, a maker-note thumbnail or
// preview) is decoded into memory: the result is a tiled-image node that needs neither the
// file nor a decoder any more. Otherwise a node reads the file's stream directly (a directory
// of the record, a preview at an offset); it keeps a shared reference to a stream that holders
// own, and a caller's own stream must outlive it.
#include <cstring>
#include <memory>
#include <new>

#include "qele/geometry/QelEImageServerFilterRotateMirror.h"
#include "qele/input/QelEImageServerInputJpegBase.h"
#include "qele/input/QelEImageServerInputStorage.h"
#include "qele/input/QelEImageServerInputTiffBase.h"
#include "qele/node/QelEImageInfo.h"
#include "qele/node/QelEImageServerTccb.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifIFD.h"
#include "qelz/exif/QelZTiffExifTools.h"
#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/io/QelZFile.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/makernote/QelZTiffExifEpson.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/makernote/QelZTiffExifMinolta.h"
#include "qelz/makernote/QelZTiffExifNikon.h"
#include "qelz/makernote/QelZTiffExifOlympus.h"
#include "qelz/tccb/QelE.h"
#include "qelz/tccb/QelZTccb.h"

using Holder = QelZObjContainer<QelEImageServer>;
using _ORIENTATION = QelZTiffExifTypeDefine::_ORIENTATION;

namespace {

// Record types the lookup distinguishes.
constexpr int32_t kOlympus = 20, kKorvan = 30, kNikon = 50, kMinolta = 60, kEpson = 90;

// The reader that answers for the maker note: the model itself when it is a maker-note
// reader, else the reader a plain model holds for its note, else one the maker-note factory
// makes for it from the stream (into made); null when the note has no reader.
const QelZTiffExif* NoteModel(const QelZTiffExif* model, QelZStorage* storage,
                              QelZObjContainer<QelZTiffExifWithMakerNote>* made) {
    if (!model || model->GetObjectType() != 0) return model;
    if (const QelZTiffExif* reader = model->GetTiffExifMakerNote().Get()) return reader;
    if (QelZTiffExifTools::CreateTiffExifMakerNote(model, storage, made) == 0) return made->Get();
    return nullptr;
}

Holder Adopt(QelEImageServer* node) {
    Holder h;
    if (node) h = node;
    return h;
}

// An image node of the uncompressed RGB thumbnail (rows of three 8-bit samples, top to
// bottom): 4-byte pixels, range 0 to 255, the orientation and key given. Null when the sizes
// do not fit the bytes or memory runs out.
QelEImageServer* RgbThumbnailNode(const QelZBuffer<uint8_t>& rgb, int32_t width, int32_t height,
                                  _ORIENTATION orientation, const QelZCacheManKey& key) {
    if (width <= 0 || height <= 0 || !rgb.GetData()) return nullptr;
    if (int64_t(width) * height * 3 > rgb.GetCount()) return nullptr;
    std::unique_ptr<QelEImageServerTccb> node(new (std::nothrow) QelEImageServerTccb());
    std::unique_ptr<QelEImageInfo> info(QelE::CreateImageInfo());
    if (!node || !info) return nullptr;
    QelZTccb* image = QelEImageBasicFunctions::CreateTccb(4);
    if (!image) return nullptr;
    QelZObjContainer<QelZTccb> imageHolder(image);
    std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[size_t(width) * 4]);
    if (!line) return nullptr;
    const _QELZRECT rect{0, 0, width, height};
    QelZTccbPixelsIO writer;
    if (writer.BeginAccess(image, _ORIENTATION(1), 1, &rect, 1) != 0) return nullptr;
    const uint8_t* src = rgb.GetData();
    int16_t st = 0;
    for (int32_t y = 0; st == 0 && y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, src += 3) {
            uint8_t* d = line.get() + size_t(x) * 4;
            d[0] = src[2];
            d[1] = src[1];
            d[2] = src[0];
            d[3] = 255;
        }
        st = writer.SetPixels(line.get());
    }
    writer.EndAccess(nullptr);
    if (st != 0) return nullptr;
    const _QELZPIXEL64 min{0, 0, 0, 0}, max{255, 255, 255, 255};
    const QelEImageTypeDefine::_PIXEL_FORMAT format = QelEImageTypeDefine::PF_BGRA32;
    node->SetTccb(image, &rect, &min, &max, &format, nullptr);
    if (!node->GetTccb()) return nullptr;
    info->SetOrientation(orientation);
    if (node->SetImageInfo(info.get()) != 0) return nullptr;
    node->SetCacheManKey(&key);
    return node.release();
}

}  // namespace

// ---- Rotation in front ----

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
    QelEImageServerFilterRotateMirror* filter = new (std::nothrow) QelEImageServerFilterRotateMirror();
    if (!filter) return -1;
    Holder holder = Adopt(filter);
    if (filter->SetOrientation(total) != 0 || filter->SetSrcISContainer(node) != 0) return -1;
    if (out) *out = holder;
    return 0;
}

// ---- The factories ----

QelEImageServer* QelEImageServerInputStorage::CreateSubImageISFromJPEG(QelZStorage* storage, _ORIENTATION orientation,
                                                                       int32_t offset, int32_t pyramid) {
    if (!storage || offset < 0 || offset >= storage->GetLength()) return nullptr;
    if (QelZStorageTools::SeekStorage(storage, offset, QelZStorage::FROM_BEGIN) != 0) return nullptr;
    QelEImageServerInputJpegBase* node = new (std::nothrow) QelEImageServerInputJpegBase();
    if (!node) return nullptr;
    Holder holder = Adopt(node);
    node->SetPyramidAutomatic(pyramid);
    node->SetIgnoreColorSpace(1);
    if (node->Open(storage, QelEImageTypeDefine::PF_DEFAULT) != 0) return nullptr;
    node->ShareStorage(storage);
    if (QelEImageInfo* info = node->GetImageInfoPtr()) info->SetOrientation(orientation);
    // The caller takes the node into a holder of its own.
    return holder.ReleaseKeepLast();
}

namespace {

// A TIFF input over one directory whose offsets count from the TIFF header at storage position
// base; null when the directory describes nothing the TIFF input reads.
QelEImageServer* CreateSubImageISFromTiffIFD(QelZStorage* storage, _ORIENTATION orientation,
                                             const QelZTiffExifIFD* ifd, int32_t base, uint8_t bigEndian,
                                             int32_t pyramid, QelEImageServerInputStorage::_PIXEL_FORMAT format) {
    QelEImageServerInputTiffBase* node = new (std::nothrow) QelEImageServerInputTiffBase();
    if (!node) return nullptr;
    Holder holder = Adopt(node);
    node->SetPyramidAutomatic(pyramid);
    if (node->SetTiffInfo(ifd, base, bigEndian) != 0) return nullptr;
    node->SetIgnoreColorSpace(1);
    if (node->Open(storage, format) != 0) return nullptr;
    if (QelEImageInfo* info = node->GetImageInfoPtr()) info->SetOrientation(orientation);
    return holder.ReleaseKeepLast();
}

}  // namespace

QelEImageServer* QelEImageServerInputStorage::CreateSubImageISFromIFD(QelZStorage* storage, _ORIENTATION orientation,
                                                                      const QelZTiffExifIFD* ifd, int32_t base,
                                                                      uint8_t bigEndian, int32_t pyramid,
                                                                      _PIXEL_FORMAT format) {
    if (!storage || !ifd || base < 0) return nullptr;
    // A directory that holds a JPEG stream (JPEGInterchangeFormat, or one JPEG-compressed strip)
    // opens as a JPEG input on that stream. Directories of other data are read by the TIFF input.
    int64_t offset = -1;
    const int32_t jif = ifd->GetJpegInterchangeFormat();
    if (jif >= 0 && ifd->GetJpegInterchangeFormatLength() > 0) {
        offset = jif;
    } else {
        const int32_t compression = ifd->GetCompression();
        QelZBuffer<uint32_t> strips;
        if ((compression == 6 || compression == 7) && ifd->GetStripOffsets(&strips) == 0 && strips.GetCount() == 1)
            offset = strips.GetData()[0];
    }
    if (offset < 0) return CreateSubImageISFromTiffIFD(storage, orientation, ifd, base, bigEndian, pyramid, format);
    offset += base;
    if (offset > INT32_MAX) return nullptr;
    return CreateSubImageISFromJPEG(storage, orientation, int32_t(offset), pyramid);
}

// ---- The lookup ----

Holder QelEImageServerInputStorage::CreateSubImageISInternal(QelZStorage* storage, const QelZTiffExif* model,
                                                             _SUBIMAGE_KIND kind, int32_t pyramid) {
    if (!storage || !model) return Holder();
    QelZObjContainer<QelZTiffExifWithMakerNote> madeNote;
    const QelZTiffExif* note = NoteModel(model, storage, &madeNote);
    const int32_t noteType = note ? note->GetObjectType() : 0;
    const _ORIENTATION orientation = QelZTiffExif::ConvOrientation(model->GetOrientation(0), 1);

    // An embedded picture collected into a buffer.
    QelZBuffer<uint8_t> picture;
    bool jpeg = false, rgb = false;
    int32_t width = 0, height = 0;
    if (kind & QelEImageTypeDefine::SK_IFD1_THUMBNAIL) {
        if (model->GetIFD1JpegImage(&picture) == 0 && picture.GetCount() > 0)
            jpeg = true;
        else if (model->GetIFD1UncompressedImage(&picture, &width, &height) == 0 && picture.GetCount() > 0)
            rgb = true;
    }
    if (!jpeg && !rgb && (kind & QelEImageTypeDefine::SK_MAKERNOTE_THUMBNAIL) && noteType == kOlympus) {
        if (const auto* olympus = dynamic_cast<const QelZTiffExifOlympus*>(note))
            jpeg = olympus->GetThumbnail(&picture) == 0 && picture.GetCount() > 0;
    }
    if (!jpeg && !rgb && (kind & QelEImageTypeDefine::SK_SCREENNAIL)) {
        if (noteType == kMinolta) {
            if (const auto* minolta = dynamic_cast<const QelZTiffExifMinolta*>(note))
                jpeg = minolta->ReadScreennailJpegImage(&picture, storage) == 0 && picture.GetCount() > 0;
        } else if (noteType == kEpson) {
            if (const auto* epson = dynamic_cast<const QelZTiffExifEpson*>(note))
                jpeg = epson->GetScreennailJpegImage(&picture) == 0 && picture.GetCount() > 0;
        }
    }

    // Memory path: decoded into a tiled-image node.
    if (jpeg || rgb) {
        QelZStorageMemBrowse memory;
        memory.SetBuffer(picture.GetData(), picture.GetCount());
        QelZCacheManKey fileKey;
        if (storage->GetCacheManKey(&fileKey) == 0) memory.m_CacheKey = fileKey;
        if (memory.GetLength() == picture.GetCount()) {
            if (rgb) {
                if (QelEImageServer* node = RgbThumbnailNode(picture, width, height, orientation, memory.m_CacheKey))
                    return Adopt(node);
            } else {
                Holder decoder = Adopt(CreateSubImageISFromJPEG(&memory, orientation, 0, pyramid));
                if (decoder.Get()) {
                    QelEImageServerTccb* copy = new (std::nothrow) QelEImageServerTccb();
                    Holder result = Adopt(copy);
                    if (copy && copy->SetIS(decoder.Get(), nullptr, 1, nullptr, 0, _ORIENTATION(1), 0) == 0)
                        return result;
                }
            }
        }
    }

    // Stream path: the node reads the file's stream.
    int32_t base = 0;
    if (kind & QelEImageTypeDefine::SK_IFD1_THUMBNAIL) {
        if (const QelZTiffExifIFD* ifd = model->GetConstIFDPtr(&base, 1)) {
            Holder h = Adopt(CreateSubImageISFromIFD(storage, orientation, ifd, base, model->IsIndeanBig(), pyramid,
                                                     QelEImageTypeDefine::PF_DEFAULT));
            if (h.Get()) return h;
        }
    }
    if (kind & QelEImageTypeDefine::SK_SCREENNAIL) {
        Holder h;
        if (noteType == kKorvan) {
            if (const auto* korvan = dynamic_cast<const QelZTiffExifKorvan*>(note)) {
                const int32_t offset = korvan->GetScreennailJPEGOffset();
                const int64_t at = int64_t(offset) + korvan->GetTiffHeaderOffset();
                if (offset >= 0 && at <= INT32_MAX)
                    h = Adopt(CreateSubImageISFromJPEG(storage, orientation, int32_t(at), pyramid));
            }
        } else if (noteType == kNikon) {
            if (const auto* nikon = dynamic_cast<const QelZTiffExifNikon*>(note)) {
                int32_t origin = 0;
                if (const QelZTiffExifIFD* ifd = nikon->GetConstSubImageIFDPtr(&origin, 0))
                    h = Adopt(CreateSubImageISFromIFD(storage, orientation, ifd, origin, nikon->IsMakerNoteIndeanBig(),
                                                      pyramid, QelEImageTypeDefine::PF_DEFAULT));
            }
        }
        if (h.Get()) return h;
    }
    if (kind & QelEImageTypeDefine::SK_IFD2_IMAGE) {
        if (const QelZTiffExifIFD* ifd = model->GetConstIFDPtr(&base, 2))
            return Adopt(CreateSubImageISFromIFD(storage, orientation, ifd, base, model->IsIndeanBig(), pyramid,
                                                 QelEImageTypeDefine::PF_DEFAULT));
    }
    return Holder();
}

// ---- The storage input's entries ----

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
    QelZObjContainer<QelZStorageFile> stream;
    if (QelZStorageFile* s = QelEImageBasicFunctions::CreateStorageFile(file, 1)) stream = s;
    if (!stream.Get() || stream->Open(QelZFile::PERM_READ) != 0) return Holder();
    QelEImageServerTccb* copy = new (std::nothrow) QelEImageServerTccb();
    if (!copy) return Holder();
    Holder result = Adopt(copy);
    Holder found = CreateSubImageIS(static_cast<QelZStorage*>(stream.Get()), kind, pyramid);
    const bool ok =
        found.Get() && copy->SetIS(found.Get(), nullptr, 1, nullptr, 0, _ORIENTATION(1), 0) == 0;
    found.Release();
    stream->Close();
    return ok ? result : Holder();
}

int16_t QelEImageServerInputStorage::CreateSubImageISWithRotate(QelZObjContainer<QelEImageServer>* out,
                                                                QelZStorage* storage, _SUBIMAGE_KIND kind,
                                                                int32_t pyramid, uint8_t useOwnOrientation,
                                                                _ORIENTATION orientation) {
    return InsertRotateIS(out, CreateSubImageIS(storage, kind, pyramid), useOwnOrientation, orientation);
}
