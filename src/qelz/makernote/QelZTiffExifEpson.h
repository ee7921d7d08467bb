// The maker-note reader of Epson ERF raw files: big-endian TIFF files with the raw image in
// sub-IFD 0 and an "EPSON" note in the Exif data (offsets from the TIFF header). It also reads
// the "EPSON" notes of the firm's JPEG and TIFF files.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZBuffer.h"

class QelZTiffExifEpson : public QelZTiffExifWithMakerNote {
public:
    static constexpr int32_t kHeaderBytes = 8;
    static constexpr int32_t kPreCheckBytes = 512;
    static constexpr uint16_t kMainImageXDimension = 0x020B;
    static constexpr uint16_t kMainImageYDimension = 0x020C;
    static constexpr uint16_t kVGAImage = 0x0280;
    static constexpr uint16_t kValidImageArea = 0x0400;
    static constexpr uint16_t kReferenceBlack = 0x0401;
    static constexpr uint16_t kDevelopParam = 0x0480;
    static constexpr uint16_t kDiagInfo = 0x0E80;

    QelZTiffExifEpson();
    explicit QelZTiffExifEpson(const QelZTiffExif& plain);
    QelZTiffExifEpson(const QelZTiffExifEpson& src);
    ~QelZTiffExifEpson() override;

    QelZTiffExif* Dup() const override;
    // 90.
    int32_t GetObjectType() const override;
    // 1 (sRGB) for the R-D1; otherwise Exif ColorSpace 1: 1, 0xFFFF: 2, else -1.
    int32_t GetColorSpace4Develop() const override;
    // The hook layer's dump; then the DevelopParam and DiagInfo bytes in hexadecimal.
    int16_t Dump(DumpPutsFunc puts, void* context) const override;
    // "EPSON" (case-blind) and at least 8 bytes: 8; else -1.
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    int32_t GetMakerNoteHeaderBytes() const override;
    // "EPSON" and three zero bytes.
    int16_t MakeMakerNoteHeader(void* out) const override;
    int16_t SetMakerNoteTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table) override;
    const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetMakerNoteTagDumpStringTbl() const override;

    // ---- Own operations ----
    virtual QelZTiffExifEpson& operator=(const QelZTiffExifEpson& src);
    using QelZTiffExifWithMakerNote::operator=;
    // Note tags 0x020B and 0x020C; -1 when missing.
    virtual int32_t GetOutputImageWidth() const;
    virtual int32_t GetOutputImageHeight() const;
    // A copy of the BYTE preview of note tag 0x0280 whose first byte is 0xFF (the note keeps
    // its own bytes). The search status; the reading status for another type.
    virtual int16_t GetScreennailJpegImage(QelZBuffer<uint8_t>* jpeg) const;
    // The first four LONG values of note tag 0x0401, each cut to 16 bits; -1 for fewer.
    virtual int16_t GetOBCorrect(uint16_t levels[4]) const;
    // The full ERF check on a fresh reader, the stream at the file's start. 0 and the length;
    // -1 or the failing status.
    virtual int16_t IsValidERF(QelZStorage* s, int32_t* validLength);
    // From bytes 48-51 of the UNDEFINED note tag 0x0E80 (at least 52 bytes), big-endian:
    // gain1 = v48 * 550 / 65536, gain2 = v50 * 418 / 65536, gain3 (when given) 1.0. -1 and the
    // outputs unchanged otherwise.
    virtual int16_t GetWhiteBalance(double* gain1, double* gain2, double* gain3) const;
    // The UNDEFINED 8-byte note tag 0x0400: left b0, top b1, right b0 + b2, bottom b1 + b3.
    virtual int16_t GetValidRect(QelZRect& area) const;

    // 0 "R-D1", 1 "R-D1s", 2 "R-D1x" (exact); -2 any other Model or none. Determined once.
    int32_t GetCameraID() const;
    // The first 512 bytes of an ERF: "MM\0*" and both "EPSON DSC Picture" and "SEIKO EPSON
    // CORP" at positions 2 to 494. 0 or -1.
    static int16_t PreCheckERF(const QelZBuffer<uint8_t>& head);

    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetOwnTagDumpStringTbl();

protected:
    mutable int32_t m_nCameraID;  // -1: not yet determined
};
