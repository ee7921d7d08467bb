// The system's own maker note, carried by every JPEG and TIFF file the system develops: a
// signature, a version and the development parameters the image was made with.
//
// Layout of the MakerNote value, numbers in the note's byte order:
//   0   16  "QELMAKERNOTE000" and a zero byte
//   16   2  "II" or "MM"
//   18   2  0x1234
//   20   4  offset of the directory counted from byte 16 (8 as written)
//   24   .  the directory: tag 1 "Version" (UNDEFINED 4, decimal digits), tag 256 the
//           development parameter set (UNDEFINED); value offsets count from byte 16
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"

class QelZTiffExifQEL : public QelZTiffExifWithMakerNote {
public:
    static constexpr uint16_t kVersionTagID = 1;
    static constexpr uint16_t kDevelopedParamTagID = 256;
    static constexpr int32_t kSignatureBytes = 16;
    static constexpr int32_t kHeaderBytes = 24;
    // The largest parameter set the note carries, on writing as on reading.
    static constexpr int32_t kMaxDevelopedParamBytes = 40960;

    QelZTiffExifQEL();
    // The factory's form: the plain model's directories and blocks, an empty note.
    explicit QelZTiffExifQEL(const QelZTiffExif& plain);
    QelZTiffExifQEL(const QelZTiffExifQEL& src);
    ~QelZTiffExifQEL() override;

    QelZTiffExif* Dup() const override;
    // 300.
    int32_t GetObjectType() const override;

    // Header hooks.
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    int32_t GetMakerNoteHeaderBytes() const override;
    // The signature, the byte-order mark of the note, 0x1234 and the directory offset
    // (GetMakerNoteHeaderBytes() - 16), then zero bytes up to the directory.
    int16_t MakeMakerNoteHeader(void* out) const override;
    // The position of the note's byte-order mark: tiffHeaderPos + valueOffset + 16.
    int32_t GetMakerNoteDefineOrigin(int32_t tiffHeaderPos, int32_t valueOffset) const override;
    // A null table puts the note's own table back.
    int16_t SetMakerNoteTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table) override;
    const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetMakerNoteTagDumpStringTbl() const override;

    // ---- Own operations ----
    virtual QelZTiffExifQEL& operator=(const QelZTiffExifQEL& src);
    using QelZTiffExifWithMakerNote::operator=;
    // The version number, or -1 when tag 1 is missing, not 4 bytes long or not a number.
    virtual int32_t GetMakerNoteVersion() const;
    // Stores the first four characters of "%04d" as tag 1.
    virtual int16_t SetMakerNoteVersion(int32_t version);
    // Copies the parameter bytes of tag 256 into *out (when out is given). The search status
    // when the tag is missing; -1 for a tag that is not UNDEFINED or holds more than
    // kMaxDevelopedParamBytes.
    virtual int16_t GetDevelopedParamMVD(QelZBuffer<uint8_t>* out) const;
    // Stores the bytes as tag 256; -1 for no data, a length below 1 or above
    // kMaxDevelopedParamBytes (nothing changes then).
    virtual int16_t SetDevelopedParamMVD(const void* data, int32_t length);

    // The header test without a model: the header length (directory offset + 16), or -1. Stores
    // 1 for "MM" and 0 for "II" in *outBigEndian when the header is valid.
    static int32_t JudgeMakerNoteHeaderStatic(const void* bytes, int32_t length, uint8_t* outBigEndian);
    // The note's own tag-name table.
    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetOwnTagDumpStringTbl();

private:
    int32_t m_nMakerNoteHeaderBytes;
};
