// The Korvan reader's preview records, the note writer with its replacement preview, the copies
// of the model for JPEG and TIFF output and the reader built from a DNG model.
#include <cstring>
#include <new>

#include "qelz/exif/QelZTiffExifDNG.h"
#include "qelz/exif/QelZTiffExifTools.h"
#include "qelz/io/QelZMemoryStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"

using TD = QelZTiffExifTypeDefine;

int32_t QelZTiffExifKorvan::GetScreennailJPEGOffset() const {
    int32_t v = 0;
    return SearchMakerNoteSingleValue(&v, 0, kTagEmbeddingImageOffset) == 0 ? v : -1;
}

int32_t QelZTiffExifKorvan::GetScreennailJPEGCodeSize() const {
    int32_t v = 0;
    return SearchMakerNoteSingleValue(&v, 0, kTagEmbeddingImageCodeSize) == 0 ? v : -1;
}

int16_t QelZTiffExifKorvan::GetEmbeddingImagePadding(QelZBuffer<uint8_t>* padding) const {
    if (!padding) return -1;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kTagEmbeddingImagePadding);
    if (!t) return -1;
    if (t->m_FieldType == TD::TYPE_BYTE) {
        QelZBuffer<uint8_t> v;
        if (t->GetBYTE(&v) != 0 || v.GetCount() < 4) return -1;
        *padding = v;
        return padding->GetCount() == v.GetCount() ? 0 : -1;
    }
    if (t->m_FieldType == TD::TYPE_SHORT) {
        QelZBuffer<uint16_t> v;
        if (t->GetSHORT(&v) != 0 || v.GetCount() < 4) return -1;
        if (!padding->New(v.GetCount())) return -1;
        for (int32_t i = 0; i < v.GetCount(); ++i) (*padding)[i] = uint8_t(v[i]);
        return 0;
    }
    return -1;
}

int16_t QelZTiffExifKorvan::SetScreennailJPEGImage(const QelZBuffer<uint8_t>* jpeg, int32_t width, int32_t height,
                                                   const _QELZRECT* validRect) {
    if (jpeg && jpeg->GetCount() > 0 && jpeg->GetData()) {
        if (jpeg != &m_ScreennailJPEG) m_ScreennailJPEG = *jpeg;
        m_ScreennailImageRect = _QELZRECT{0, 0, width, height};
        m_ScreennailValidRect = validRect ? *validRect : m_ScreennailImageRect;
        return 0;
    }
    m_ScreennailJPEG.DeleteFunc();
    m_ScreennailImageRect = _QELZRECT{0, 0, 0, 0};
    m_ScreennailValidRect = _QELZRECT{0, 0, 0, 0};
    return 0;
}

int16_t QelZTiffExifKorvan::MakeMakerNote(QelZBuffer<uint8_t>* out, int32_t base) {
    if (!out) return -1;
    if (m_ScreennailJPEG.GetCount() <= 0 || !m_ScreennailJPEG.GetData()) {
        // No preview of ours: no tag may point at one.
        for (uint16_t id : {kTagEmbeddingImageXYSize, kTagEmbeddingImageCodeSize, kTagEmbeddingImagePadding,
                            kTagEmbeddingImageOffset})
            m_MakerNoteIFD.SearchAndDeleteTag(id);
        return QelZTiffExifWithMakerNote::MakeMakerNote(out, base);
    }
    const _QELZRECT& im = m_ScreennailImageRect;
    const _QELZRECT& va = m_ScreennailValidRect;
    QelZTiffExifTag t;
    const uint16_t size[2] = {uint16_t(im.right - im.left), uint16_t(im.bottom - im.top)};
    if (t.SetSHORT(kTagEmbeddingImageXYSize, size, 2) != 0 || m_MakerNoteIFD.InsertOrReplaceTag(t) != 0) return -1;
    if (t.SetLONG(kTagEmbeddingImageCodeSize, uint32_t(m_ScreennailJPEG.GetCount())) != 0 ||
        m_MakerNoteIFD.InsertOrReplaceTag(t) != 0)
        return -1;
    const uint16_t pad[4] = {uint16_t(va.top - im.top), uint16_t(im.bottom - va.bottom),
                             uint16_t(va.left - im.left), uint16_t(im.right - va.right)};
    if (t.SetSHORT(kTagEmbeddingImagePadding, pad, 4) != 0 || m_MakerNoteIFD.InsertOrReplaceTag(t) != 0) return -1;
    // Tag 4 at its final size first, so that the directory's size is known.
    if (t.SetLONG(kTagEmbeddingImageOffset, uint32_t(0)) != 0 || m_MakerNoteIFD.InsertOrReplaceTag(t) != 0)
        return -1;
    const int32_t dirBytes = m_MakerNoteIFD.CalcWriteBytes();
    if (dirBytes <= 0) return -1;
    const int64_t previewAt = int64_t(dirBytes) + kHeaderBytes - base;
    if (previewAt < 0 || previewAt > UINT32_MAX) return -1;
    if (t.SetLONG(kTagEmbeddingImageOffset, uint32_t(previewAt)) != 0 || m_MakerNoteIFD.InsertOrReplaceTag(t) != 0)
        return -1;

    const int64_t dirBase = int64_t(base) - kHeaderBytes;
    if (dirBase < INT32_MIN) return -1;
    QelZBuffer<uint8_t> dir;
    const int16_t st = m_MakerNoteIFD.Write(&dir, m_bMakerNoteIndeanBig ? 1 : 0, int32_t(dirBase), 1, 0);
    if (st != 0) return st;
    const int64_t total = int64_t(kHeaderBytes) + dir.GetCount() + m_ScreennailJPEG.GetCount();
    if (total > INT32_MAX || !out->New(int32_t(total))) return -1;
    const int16_t hs = MakeMakerNoteHeader(out->GetData());
    if (hs != 0) {
        out->DeleteFunc();
        return hs;
    }
    std::memcpy(out->GetData() + kHeaderBytes, dir.GetData(), size_t(dir.GetCount()));
    std::memcpy(out->GetData() + kHeaderBytes + dir.GetCount(), m_ScreennailJPEG.GetData(),
                size_t(m_ScreennailJPEG.GetCount()));
    return 0;
}

namespace {

void SetColorSpaceTag(QelZTiffExif* copy, TD::_COLORSPACE colorSpace) {
    auto* k = dynamic_cast<QelZTiffExifKorvan*>(copy);
    if (!k || copy->GetObjectType() != QelZTiffExifKorvan::kObjectType) return;
    QelZTiffExifTag t;
    if (t.SetSHORT(QelZTiffExifKorvan::kTagColorSpaceUserSelect,
                   uint16_t(colorSpace == TD::COLORSPACE_AdobeRGB ? 1 : 0)) == 0)
        k->InsertOrReplaceMakerNoteTag(t, 0);
}

}  // namespace

QelZTiffExif* QelZTiffExifKorvan::DupForJPEG(int32_t width, int32_t height, int32_t xResolution,
                                             int32_t yResolution, int32_t thumbWidth, int32_t thumbHeight,
                                             const QelZBuffer<uint8_t>* thumbnail, uint8_t thumbIsJpeg,
                                             uint8_t updateExif, TD::_COLORSPACE colorSpace,
                                             TD::_YCBCRPOSITIONING ycbcrPositioning, int32_t exifVersion,
                                             const QelZTiffExifTagList* tagList) const {
    QelZTiffExif* copy = QelZTiffExifWithMakerNote::DupForJPEG(width, height, xResolution, yResolution,
                                                              thumbWidth, thumbHeight, thumbnail, thumbIsJpeg,
                                                              updateExif, colorSpace, ycbcrPositioning,
                                                              exifVersion, tagList);
    if (copy) SetColorSpaceTag(copy, colorSpace);
    return copy;
}

QelZTiffExif* QelZTiffExifKorvan::DupForTIFF(int32_t width, int32_t height, int32_t bitsPerSample,
                                             int32_t samplesPerPixel, const _QELZPIXEL64* minSample,
                                             const _QELZPIXEL64* maxSample, int32_t xResolution,
                                             int32_t yResolution, int32_t thumbWidth, int32_t thumbHeight,
                                             const QelZBuffer<uint8_t>* thumbnail, uint8_t thumbIsJpeg,
                                             uint8_t updateExif, TD::_COLORSPACE colorSpace, int32_t exifVersion,
                                             uint8_t deleteDNGTags, const QelZTiffExifTagList* tagList) const {
    QelZTiffExif* copy = QelZTiffExifWithMakerNote::DupForTIFF(
        width, height, bitsPerSample, samplesPerPixel, minSample, maxSample, xResolution, yResolution,
        thumbWidth, thumbHeight, thumbnail, thumbIsJpeg, updateExif, colorSpace, exifVersion, deleteDNGTags,
        tagList);
    if (!copy) return nullptr;
    SetColorSpaceTag(copy, colorSpace);

    // One row per strip, placed behind the metadata as it is written now that the note has
    // changed; the offsets tag is put in place at its final size before the metadata is
    // measured, so the first offset counts it.
    const int32_t w = width >= 0 ? width : copy->GetImageWidth(0);
    const int32_t h = height >= 0 ? height : copy->GetImageLength(0);
    if (w <= 0 || h <= 0 || bitsPerSample <= 0 || samplesPerPixel <= 0) return copy;
    const int64_t stripBytes = (int64_t(w) * bitsPerSample * samplesPerPixel + 7) / 8;
    QelZBuffer<uint32_t> offsets(h);
    QelZTiffExifTag t;
    if (!offsets.GetData()) {
        delete copy;
        return nullptr;
    }
    for (int32_t i = 0; i < h; ++i) offsets[i] = 0;
    if (t.SetLONG(273, offsets) != 0 || copy->InsertOrReplaceTag(t, 0) != 0) {
        delete copy;
        return nullptr;
    }
    const int32_t start = copy->CalcWriteBytes();
    if (start < 0 || int64_t(start) + stripBytes * h > UINT32_MAX) {
        delete copy;
        return nullptr;
    }
    for (int32_t i = 0; i < h; ++i) offsets[i] = uint32_t(start + stripBytes * i);
    if (t.SetLONG(273, offsets) != 0 || copy->InsertOrReplaceTag(t, 0) != 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// ---------------------------------------------------------------------------------------------
// A reader from a DNG model

QelZTiffExifKorvan* QelZTiffExifKorvan::Dup(const QelZTiffExifDNG& dng) {
    QelZBuffer<uint8_t> bytes;
    int32_t dirAt = 0;
    int32_t base = 0;  // stream position, in the memory stream over the bytes, of the origin
    uint8_t big = 1;
    int32_t origin = 0;

    const QelZTiffExifIFD* ifd0 = dng.GetConstIFDPtr(nullptr, 0);
    const QelZTiffExifTag* priv = ifd0 ? ifd0->SearchConstTagPtr(kDNGPrivateDataTagID) : nullptr;
    if (priv) {
        if (priv->m_FieldType != TD::TYPE_BYTE || priv->GetBYTE(&bytes) != 0 || bytes.GetCount() < 7 ||
            std::memcmp(bytes.GetData(), "KORVAN", 6) != 0)
            return nullptr;
        if (bytes.GetCount() <= 10) return nullptr;
        big = bytes[8] == 'I' && bytes[9] == 'I' ? 0 : 1;
        dirAt = 10;
        base = 0;  // offsets count from the first byte of the private data
        origin = int32_t(int64_t(uint32_t(priv->m_nValueOffset)) + dng.GetTiffHeaderOffset());
    } else {
        QelZTiffExifTag note;
        if (dng.SearchExifTag(&note, 0, kMakerNoteTagID) != 0 || note.GetUNDEFINED(&bytes) != 0) return nullptr;
        const int32_t h = JudgeMakerNoteHeaderStatic(bytes.GetData(), bytes.GetCount(), nullptr);
        if (h <= 2 || h >= bytes.GetCount()) return nullptr;
        big = bytes[h - 2] == 'I' && bytes[h - 1] == 'I' ? 0 : 1;
        dirAt = h;
        // Offsets count from the TIFF header; the note lies at its value offset from there.
        base = -note.m_nValueOffset;
        origin = int32_t(dng.GetTiffHeaderOffset());
    }

    QelZTiffExifKorvan* reader = nullptr;
    try {
        reader = new QelZTiffExifKorvan();
    } catch (...) {
        return nullptr;
    }
    static_cast<QelZTiffExif&>(*reader) = static_cast<const QelZTiffExif&>(dng);
    reader->EnableReadMakerNote(0);
    reader->m_ScreennailImageRect = _QELZRECT{0, 0, 0, 0};
    reader->m_ScreennailValidRect = _QELZRECT{0, 0, 0, 0};

    QelZMemoryStorage mem(bytes.GetData(), bytes.GetCount());
    int16_t st = QelZStorageTools::SeekStorage(&mem, dirAt, QelZStorage::FROM_BEGIN);
    // Read strictly: an entry that cannot be read fails the whole note.
    if (st == 0) st = reader->m_MakerNoteIFD.Read(&mem, big, base, 0, 0, 1, QelZTiffExifIFD::kNoSizeLimit);
    if (st != 0) {
        delete reader;
        return nullptr;
    }
    reader->m_bMakerNoteIndeanBig = big != 0;
    reader->m_MakerNoteOrigin = origin;
    return reader;
}

// The DNG model's seam: a Korvan reader made from the model, for the model to attach.
QelZTiffExifWithMakerNote* QelZTiffExifTools::CreateKorvanMakerNote(const QelZTiffExif& model) {
    try {
        return new QelZTiffExifKorvan(model);
    } catch (...) {
        return nullptr;
    }
}
