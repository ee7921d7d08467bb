// The maker-note reader of Kodak DCR raw files, which are little-endian TIFF files. The camera
// keeps its exposure data in IFD 0 with TIFF field types; after reading, the reader copies it
// into Exif directory 0 with the field types of Exif, where the rest of the system looks for it.
// The Kodak private directory at stream position 12 becomes the maker-note directory. Sub-IFD 1
// holds the raw colour-filter image.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/runtime/QelZBuffer.h"

class QelZTiffExifKodak : public QelZTiffExifWithMakerNote {
public:
    static constexpr int32_t kHeaderBytes = 8;
    static constexpr int32_t kPreCheckBytes = 512;
    // Position of the private directory in a DCR file.
    static constexpr int32_t kPrivateIFDPosition = 12;

    QelZTiffExifKodak();
    explicit QelZTiffExifKodak(const QelZTiffExif& plain);
    QelZTiffExifKodak(const QelZTiffExifKodak& src);
    ~QelZTiffExifKodak() override;

    QelZTiffExif* Dup() const override;
    // 100.
    int32_t GetObjectType() const override;
    // The hook layer's read, then the private directory at position 12 as the maker note, then
    // ConvertDCR2TiffExif; the first failing status.
    int16_t Read(QelZStorage* s) override;

    // "Kodak" (case-blind) and at least 8 bytes: 8; else -1.
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    int32_t GetMakerNoteHeaderBytes() const override;
    // "Kodak" and three zero bytes.
    int16_t MakeMakerNoteHeader(void* out) const override;
    // A null table puts the reader's own table back.
    int16_t SetMakerNoteTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table) override;
    const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetMakerNoteTagDumpStringTbl() const override;

    // ---- Own operations ----
    virtual QelZTiffExifKodak& operator=(const QelZTiffExifKodak& src);
    using QelZTiffExifWithMakerNote::operator=;
    // ImageWidth and ImageLength of sub-IFD 1 (0x80000000 when missing).
    virtual int32_t GetOutputImageWidth() const;
    virtual int32_t GetOutputImageHeight() const;
    // The camera number of the Model text: 0 "DCS Pro 14N", 1 "DCS Pro SLR/n", 2 "DCS Pro
    // 14nx" (case-blind), 3 and 4 the P850 and P880 (case-blind), 5 "DCS Pro SLR/c", 7
    // "ProBack", 8 "Camerz ZDS 14"; -2 any other text, -3 no Model. Determined once.
    virtual int32_t GetCameraID() const;
    // The full DCR check on a fresh reader, the stream at the file's start: the file reads, and
    // sub-IFD 1 describes a raw image the DCR input can open (positive size and rows per strip,
    // 12 or 16 bits, one sample, Kodak-compressed colour-filter data or uncompressed or
    // Kodak-compressed RGB/YCbCr, readable strip offsets) whose data ends inside the stream.
    // 0 and the length; -1 or the failing status.
    virtual int16_t IsValidDCR(QelZStorage* s, int32_t* validLength);

    // The first 512 bytes of a DCR: "II*\0" and none of the other makers' names (exact bytes)
    // at positions 2 to 501. 0 or -1.
    static int16_t PreCheckDCR(const QelZBuffer<uint8_t>& head);

    // Copies the exposure tags of IFD 0 into Exif directory 0 with Exif field types, and
    // DateTimeOriginal into DateTimeDigitized and IFD 0's DateTime. 0 only when
    // DateTimeOriginal was found and put.
    int16_t ConvertDCR2TiffExif();

    // The reader's own tag-name table.
    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetOwnTagDumpStringTbl();

protected:
    mutable int32_t m_nCameraID;  // -1: not yet determined
};
