#include "qele/raw/QelEISInputBayerCanonRawTiff.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "qelbh/jpeg/QelBHJLossLessDecoder.h"
#include "qelbh/jpeg/QelBHJpegReadStorage.h"
#include "qely/QelYProgressCancel.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/makernote/QelZTiffExifCanon.h"

namespace {

using TD = QelEImageTypeDefine;

bool BeginsWith(const QelZString& text, const char* prefix) {
    const char* t = text;
    const size_t n = std::strlen(prefix);
    return t && size_t(text.GetLength()) >= n && strncasecmp(t, prefix, n) == 0;
}

}  // namespace

QelEISInputBayerCanonRawTiff::QelEISInputBayerCanonRawTiff() : m_pDecoder(nullptr), m_bOwnDecoder(false) {}

QelEISInputBayerCanonRawTiff::~QelEISInputBayerCanonRawTiff() {
    Close();
    DeleteDecoder();
}

QelEImageServerInput* QelEISInputBayerCanonRawTiff::NewMySelf() const {
    return new (std::nothrow) QelEISInputBayerCanonRawTiff();
}

void QelEISInputBayerCanonRawTiff::DeleteDecoder() {
    if (m_bOwnDecoder) delete m_pDecoder;
    m_pDecoder = nullptr;
    m_bOwnDecoder = false;
}

int16_t QelEISInputBayerCanonRawTiff::OpenDecoder(int32_t decodeType) {
    const int16_t st = QelZStorageTools::SeekStorage(m_pStorage, m_nRawDataOffset, QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    DeleteDecoder();
    QelBHJLossLessDecoder* d = new (std::nothrow) QelBHJLossLessDecoder();
    if (!d) return -1;
    m_pDecoder = d;
    m_bOwnDecoder = true;
    if (decodeType < 0 || !d->Open(m_pStorage, QelBHJLossLessDecoder::DECODE_TYPE(decodeType), 1)) {
        DeleteDecoder();
        return -1;
    }
    return 0;
}

int16_t QelEISInputBayerCanonRawTiff::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    const int16_t base = QelEISInputBayerBase::OpenSequentialRead(rect, progress);
    if (base != 0) return base;
    const int16_t st = OpenDecoder(0);
    if (st != 0) {
        QelEISInputBayerBase::CloseSequentialRead();
        return st;
    }
    m_nNextLine = 0;
    return 0;
}

int16_t QelEISInputBayerCanonRawTiff::CloseSequentialRead() {
    DeleteDecoder();
    return QelEISInputBayerBase::CloseSequentialRead();
}

int16_t QelEISInputBayerCanonRawTiff::GetLineInternal(QelZStorage*, void* out, _PIXEL_FORMAT,
                                                      const QelZRect& imageRect, const QelZRect& readRect,
                                                      const _QELZPIXEL64&, const _QELZPIXEL64&, int32_t y) {
    if (!out) return 0;
    if (!m_pDecoder || !m_bufLine.GetData()) return -1;
    if (m_nNextLine < y) {
        QelYProgressCancel cancel(m_pProgress);
        cancel.SetInterval(1);
        while (m_nNextLine < y) {
            if (cancel.CheckCancel()) return 1;
            if (!m_pDecoder->ReadLine(nullptr, 0, -1)) return -1;
            ++m_nNextLine;
        }
    }
    if (m_nNextLine != y) return -1;
    if (!m_pDecoder->ReadLine(static_cast<uint16_t*>(out), readRect.left - imageRect.left,
                              readRect.right - readRect.left))
        return -1;
    ++m_nNextLine;
    return 0;
}

QelZObjContainer<QelEImageServer> QelEISInputBayerCanonRawTiff::CreateSubImageISInternal(QelZStorage* storage,
                                                                                         const QelZTiffExif* model,
                                                                                         _SUBIMAGE_KIND kind,
                                                                                         int32_t pyramid) {
    QelZObjContainer<QelEImageServer> result;
    if (!model || model->GetObjectType() != 80) return result;
    const bool cr2 = static_cast<const QelZTiffExifCanon*>(model)->IsCR2Header();
    int32_t index;
    if (kind & TD::SK_THUMBNAIL_MASK)
        index = cr2 ? 1 : 0;
    else if (cr2 && (kind & TD::SK_SCREENNAIL_MASK))
        index = 0;
    else
        return result;
    const _ORIENTATION orientation = QelZTiffExif::ConvOrientation(model->GetOrientation(0), 1);
    int32_t base = 0;
    const QelZTiffExifIFD* ifd = model->GetConstIFDPtr(&base, index);
    if (!ifd) return result;
    QelEImageServer* node =
        CreateSubImageISFromIFD(storage, orientation, ifd, base, model->IsIndeanBig(), pyramid, TD::PF_DEFAULT);
    if (node) result = QelZObjContainer<QelEImageServer>(node);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Recogniser

QelZFileFormatChecker* QelEISInputBayerCanonRawTiff::ZizuvoroNewInstanceSelf() {
    return new (std::nothrow) QelEISInputBayerCanonRawTiff();
}

QelZString QelEISInputBayerCanonRawTiff::ZizuvoroGetFileExtSelf() const { return QelZString("TIF"); }

bool QelEISInputBayerCanonRawTiff::ZizuvoroPreCheckSelf(const unsigned char* bytes) {
    if (!bytes) return false;
    QelZBuffer<uint8_t> head(512);
    if (!head.GetData()) return false;
    std::memcpy(head.GetData(), bytes, 512);
    return QelZTiffExifCanon::PreCheckCanonRawTIFF(head) == 0;
}

bool QelEISInputBayerCanonRawTiff::ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) {
    QelZStorage* s = &storage;
    const int32_t start = s->GetMarker();
    if (start < 0) return false;
    QelZTiffExifCanon canon;
    if (canon.Read(s) != 0) return false;
    QelZString text;
    if (canon.GetMake(&text, 0) == 0 && !BeginsWith(text, "Canon")) return false;
    if (canon.GetModel(&text, 0) != 0 || !BeginsWith(text, "Canon EOS-1D")) return false;
    QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM> wb;
    if (canon.GetWBParam(&wb) != 0) return false;

    int64_t end = 0;
    const int32_t offset = canon.GetRawImageOffset();
    if (offset >= 1 && canon.GetRawImageWidth() >= 1 && canon.GetRawImageHeight() >= 1) {
        if (QelZStorageTools::SeekStorage(s, offset, QelZStorage::FROM_BEGIN) != 0) return false;
        QelBHJLossLessDecoder decoder;
        if (!decoder.Open(s, QelBHJLossLessDecoder::DECODE_TYPE_0, 1)) return false;
        int32_t w = 0, h = 0;
        decoder.GetImageSize(&w, &h);
        for (int32_t y = 0; y < h; ++y)
            if (!decoder.ReadLine(nullptr, 0, -1)) return false;
        const uint32_t skipped = uint32_t(decoder.SkipHaffmanDataUntilEOI(10));
        if (skipped > 2) return false;
        end = int64_t(s->GetMarker()) - decoder.GetBufferRemainBytes(true);
        decoder.Close();
    }
    const int32_t jpeg = canon.GetScreennailJpegOffset();
    if (end < jpeg) {
        if (QelZStorageTools::SeekStorage(s, jpeg, QelZStorage::FROM_BEGIN) != 0) return false;
        QelBHJpegReadStorage reader;
        if (reader.Open(s, 1)) {
            QelZDIB dib;
            if (reader.Decompress2(8, &dib, nullptr, 1, true)) {
                if (uint32_t(reader.SkipHaffmanDataUntilEOI(10)) > 2) return false;
                end = int64_t(s->GetMarker()) - reader.GetBufferRemainBytes(true);
            }
            reader.Close();
        }
    }
    int64_t length = end - start;
    length = (length + 15) / 16 * 16;
    if (length <= 0 || start + length - 1 > INT32_MAX) return false;
    if (QelZStorageTools::SeekStorage(s, int32_t(start + length - 1), QelZStorage::FROM_BEGIN) != 0) return false;
    uint8_t byte;
    if (QelZStorageTools::ReadStorage(s, &byte, 1) != 0) return false;
    value = uint64_t(int64_t(int32_t(length)));
    return true;
}
