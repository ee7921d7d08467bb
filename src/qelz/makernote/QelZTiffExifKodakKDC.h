// The reader of Kodak KDC raw files: the plain TIFF/Exif read (no maker note, no
// Interoperability directory), the embedded preview in IFD 0 and the raw strip named by the
// private tag 0xFD04 of sub-IFD 0.
#pragma once

#include <cstdint>

#include "qelz/makernote/QelZTiffExifKodak.h"

class QelZTiffExifKodakKDC : public QelZTiffExifKodak {
public:
    static constexpr uint16_t kRawInfoTagID = 0xFD04;

    QelZTiffExifKodakKDC();
    explicit QelZTiffExifKodakKDC(const QelZTiffExif& plain);
    QelZTiffExifKodakKDC(const QelZTiffExifKodakKDC& src);
    ~QelZTiffExifKodakKDC() override;

    QelZTiffExif* Dup() const override;
    // 101.
    int32_t GetObjectType() const override;
    // The hook layer's read only.
    int16_t Read(QelZStorage* s) override;
    // Exif ColorSpace 1: 1 (sRGB); 0xFFFF: 2 (Adobe RGB); anything else or missing: -1.
    int32_t GetColorSpace4Develop() const override;
    // Always 0x7fffffff: a KDC note is never read.
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    int16_t SetMakerNoteTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table) override;

    // ---- Own operations ----
    virtual QelZTiffExifKodakKDC& operator=(const QelZTiffExifKodakKDC& src);
    using QelZTiffExifKodak::operator=;
    // Tag 0xFD04 of sub-IFD 0 as LONG: with more than 12 values, *offsets becomes the one
    // value value[12] + value[4] (the raw strip's position); with 12 or fewer it is left as it
    // is. The search or reading status; -1 when the sum does not fit 32 bits.
    virtual int16_t GetSubStripOffsetsKDC(QelZBuffer<uint32_t>* offsets) const;
    // The full KDC check on a fresh reader, the stream at the file's start. 0 and the length
    // (the end of the preview, which must be the end of the data the model refers to); -1 or
    // the failing status.
    virtual int16_t IsValidKDC(QelZStorage* s, int32_t* validLength);
    // JPEGInterchangeFormat and JPEGInterchangeFormatLength of IFD 0 (0x80000000 when missing).
    virtual int32_t GetScreennailJpegOffset() const;
    virtual int32_t GetScreennailJpegLength() const;

    // The first 512 bytes of a KDC: "II*\0" and "EASTMAN KODAK COMPANY" at a position from 2
    // to 490. 0 or -1.
    static int16_t PreCheckKDC(const QelZBuffer<uint8_t>& head);

    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetOwnTagDumpStringTbl();
};
