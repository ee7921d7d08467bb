// The reader of Brevanite RAW files: TIFF-structured files with the magic number 0x55, whose
// directory 0 describes the raw data with private tags (size, valid area, colour-filter phase,
// gains, black levels, packing, defects, correction records) and whose Exif directory holds a
// "Brevanite" (or "LEICA") maker note. Camera-specific areas and sizes are keyed by a camera id
// that the Model text selects through a camera table.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/rawcodec/QelZMV2TypeDefine.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

class QelZPixelDefects;

class QelZTiffExifBrevanite : public QelZTiffExifWithMakerNote {
public:
    static constexpr int32_t kHeaderBytes = 12;
    static constexpr int32_t kPreCheckBytes = 8;
    static constexpr uint16_t kRawVersion = 1;
    static constexpr uint16_t kRawWidth = 2;
    static constexpr uint16_t kRawHeight = 3;
    static constexpr uint16_t kRawStartPosV = 4;
    static constexpr uint16_t kRawStartPosH = 5;
    static constexpr uint16_t kRawEndPosV = 6;
    static constexpr uint16_t kRawEndPosH = 7;
    static constexpr uint16_t kBayerPattern = 9;
    static constexpr uint16_t kGainR = 17;
    static constexpr uint16_t kGainB = 18;
    static constexpr uint16_t kISOSpeed = 23;
    static constexpr uint16_t kOpticalBlackR = 28;
    static constexpr uint16_t kOpticalBlackG = 29;
    static constexpr uint16_t kOpticalBlackB = 30;
    static constexpr uint16_t kDefectPixels = 31;
    static constexpr uint16_t kRawPackDetail = 45;
    static constexpr uint16_t kScreennail = 46;
    static constexpr uint16_t kStripOffsets2 = 280;
    static constexpr uint16_t kImageCorrection = 281;
    static constexpr uint16_t kAbberationCorrection = 283;

    // The lens-distortion record (tag 281, 32 bytes); field names follow their order.
    struct _CORRECTION_INFO {
        uint16_t f1, f2, f3, f4, f5;
        uint8_t enable;  // 1: the record is to be applied
        uint16_t f7, f8, f9, f10;
    };
    // The chromatic-aberration record (tag 283, 64 bytes).
    struct _ABERRATION_INFO {
        uint16_t f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12;
        uint8_t enable;  // 1: the record is to be applied
        uint16_t f14, f15, f16, f17;
    };

    // One row of the camera table: an exact Model text and its camera id.
    struct _CAMERA_TABLE_ENTRY {
        const char* model;
        int32_t id;
    };
    struct _CAMERA_TABLE {
        const _CAMERA_TABLE_ENTRY* rows;
        int32_t count;
    };
    // Installs the camera table that GetCameraID consults (null: the built-in one, which names no
    // camera) and returns the one it replaces. The table must outlive its use.
    static const _CAMERA_TABLE* SetCameraTable(const _CAMERA_TABLE* table);

    QelZTiffExifBrevanite();
    QelZTiffExifBrevanite(const QelZTiffExifBrevanite& src);
    ~QelZTiffExifBrevanite() override;

    // The hook layer's map; with packing detail 4 the raw strips are replaced by the packed
    // range behind StripOffsets2.
    int16_t MakeDumpMapping(QelZMapAnalize* map) const override;
    // Directory 0 of the main chain does not load tag 46 (the preview).
    int16_t SetNoBindInformation(QelZTiffExifIFD* ifd, int32_t index, IFD_TYPE type) override;
    QelZTiffExif* Dup() const override;
    // 110.
    int32_t GetObjectType() const override;
    // The model and its note; without a recognised note the Make must be "Brevanite" or "LEICA"
    // (-1 otherwise). A positive ISOSpeed (tag 23) is copied to Exif ISOSpeedRatings.
    int16_t Read(QelZStorage* s) override;
    using QelZTiffExif::Read;
    // Exif ColorSpace 1: 1, 0xFFFF: 2, else -1.
    int32_t GetColorSpace4Develop() const override;
    // "Brevanite\0" or "LEICA\0" in a note of at least 12 bytes: 12; else -1.
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    int32_t GetMakerNoteHeaderBytes() const override;
    // "Brevanite" and three zero bytes.
    int16_t MakeMakerNoteHeader(void* out) const override;
    int16_t SetMakerNoteTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table) override;

    // ---- Own virtual operations ----
    virtual QelZTiffExifBrevanite& operator=(const QelZTiffExifBrevanite& src);
    using QelZTiffExifWithMakerNote::operator=;
    // Tags 2, 3: SHORT with exactly one value; -1 otherwise.
    virtual int32_t GetRawImageWidth() const;
    virtual int32_t GetRawImageHeight() const;
    // Tags 17 and 18 divided by 256.
    virtual int16_t GetWhiteBalance(double* red, double* blue) const;
    virtual int16_t GetRawValidImageRect(QelZRect* rect) const;
    // The count-prefixed point list of tag 31 into the map; the tag lookup's status.
    virtual int16_t GetPixelDefects(QelZPixelDefects* defects) const;
    // The single raw data offset (StripOffsets2 for packing detail 4); 0 otherwise.
    virtual int32_t GetRawImageOffset() const;
    // The single StripByteCounts value of directory 0; 0 otherwise.
    virtual int32_t GetRawImageSize() const;
    // BayerPattern 1 to 4 as the colour-filter phase 0 to 3.
    virtual int16_t GetColorAddress(QelZMV2TypeDefine::_COLORADDRESS* address) const;
    // Blue, green, green, red levels.
    virtual int16_t GetOpticalBlack(QelZBuffer<uint16_t>* levels, QelZStorage* s) const;
    // Tag 23: SHORT with exactly one value; -1 otherwise.
    virtual int32_t GetRawAnalogGain() const;
    // The value offset of tag 46; -1 without it.
    virtual int32_t GetScreennailJpegOffset() const;
    // The full check on a fresh reader: 0 and the bytes the file's data reaches.
    virtual int16_t IsValidRAW(QelZStorage* s, int32_t* length);

    // ---- Non-virtual ----
    // The camera id of the Model text; -2 when it is not in the table or cannot be read.
    int32_t GetCameraID() const;
    // Tag 45; 1 without it.
    int32_t GetPackedDetail() const;
    // The four bytes of tag 1 as text; empty unless it holds exactly 4 bytes.
    QelZString GetVersion() const;
    int16_t GetStripOffsets2(QelZBuffer<uint32_t>* offsets) const;
    // Millimetres; -1 for a camera of unknown size.
    int16_t GetSensorSize(QelZVector2* size) const;
    // 0 written, 1 no active rectangle for this camera, else a failing status.
    int16_t GetActiveRect(QelZRect* rect) const;
    int16_t GetCorrectionInfo(_CORRECTION_INFO* info) const;
    int16_t GetAbberationInfo(_ABERRATION_INFO* info) const;

    // The bytes of the packed raw data (14 pixels in 16 bytes, in blocks of 16384 bytes).
    static int64_t PackedRawBytes(int32_t width, int32_t height);
    // The first 8 bytes: "II", 0x55, first directory at 8.
    static int16_t PreCheckRAW(const QelZBuffer<uint8_t>& head);

    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetOwnTagDumpStringTbl();
    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetOwnMakerNoteTagDumpStringTbl();

protected:
    uint8_t m_bNoteFound;
    mutable int32_t m_nCameraID;  // -1: not yet determined

private:
    int16_t ShortExactlyOne(uint16_t id, int32_t* out) const;
    const QelZTiffExifTag* Undefined0(uint16_t id, int16_t* status) const;
    int16_t StoredArea(int32_t id, QelZRect* rect) const;
};
