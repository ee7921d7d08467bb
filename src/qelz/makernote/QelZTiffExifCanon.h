// The maker-note reader of Canon cameras. It reads CR2 files (TIFF with the raw data as a
// lossless-JPEG strip in IFD 3), CRW files (the CIFF heap, read by QelZCRW and converted into
// TIFF/Exif tags) and the raw TIFF files of the first EOS-1D bodies (big-endian TIFF whose note
// holds the raw data's offset), and it serves the Canon notes of JPEG and TIFF files. The note
// is a bare directory whose offsets count from the TIFF header.
//
// Getters answer from the CIFF reader for a CRW file and from the note otherwise. The camera
// information is looked up once per object and cached; the cache is filled under the reader's
// own lock, so concurrent const callers of one reader see one answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/rawcodec/QelZCRW.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZSize.h"
#include "qelz/runtime/QelZString.h"

// One white-balance record of the CR2 colour data: red, two greens, blue, colour temperature.
struct _QELTIFFEXIFCANON_WB_PARAM_CR2 {
    uint16_t value[5];
};

// One record of note tag 0xa4, as stored.
struct _QELTIFFEXIFCANON_WB_PARAM {
    uint16_t value[24];
};

// One record of note tag 0xa6, as stored (values 9 to 17 form a 3 x 3 matrix).
struct _QELTIFFEXIFCANON_COLOR_MATRIX_PARAM {
    uint16_t value[18];
};

// Elements 1 to 11 of note tag 0xa0.
struct _QELTIFFEXICCANON_DEV_PARAM {
    uint16_t value[11];
};

class QelZTiffExifCanon : public QelZTiffExifWithMakerNote {
public:
    // Note tags.
    static constexpr uint16_t kShotInfoTag = 0x1;
    static constexpr uint16_t kFocalInfoTag = 0x2;
    static constexpr uint16_t kExposureInfoTag = 0x4;
    static constexpr uint16_t kModelTag = 0x6;
    static constexpr uint16_t kFirmwareTag = 0x7;
    static constexpr uint16_t kCameraInfoTag = 0x10;
    static constexpr uint16_t kRawOffsetTag = 0x81;
    static constexpr uint16_t kScreennailTag = 0x82;
    static constexpr uint16_t kLensNameTag = 0x95;
    static constexpr uint16_t kCustomFunctionTag = 0x99;
    static constexpr uint16_t kTrimmingTag = 0x9a;
    static constexpr uint16_t kDevelopTag = 0xa0;
    static constexpr uint16_t kWBTableTag = 0xa4;
    static constexpr uint16_t kColorMatrixTag = 0xa6;
    static constexpr uint16_t kColorSpaceTag = 0xb4;
    static constexpr uint16_t kCensorTag = 0xe0;
    static constexpr uint16_t kColorDataTag = 0x4001;
    // Tags of CR2 IFD 3.
    static constexpr uint16_t kSplitInfoTag = 0xc640;
    static constexpr uint16_t kImageTypeTag = 0xc6c5;

    static constexpr uint32_t kEOS20D = 0x80000175;
    static const uint8_t CR2HeaderData[10];
    static const uint8_t CRWHeaderData[16];

    // Enables recognising the EOS 20Da (a variant of 0x80000175) and renaming its Model. Read
    // once per camera-information fill.
    static std::atomic<bool> m_bSupportEOS20Da;

    QelZTiffExifCanon();
    explicit QelZTiffExifCanon(const QelZTiffExif& plain);
    QelZTiffExifCanon(const QelZTiffExifCanon& src);
    ~QelZTiffExifCanon() override;

    // ---- Overrides ----
    QelZTiffExif* Dup() const override;
    // 80.
    int32_t GetObjectType() const override;
    // CR2 (header "II*\0" ... "CR"), CRW (the CIFF header, read and converted) or any other TIFF.
    // -1 negative position, -2 no buffer, -3 fewer than 16 bytes, -4 repositioning failed;
    // else the CIFF reader's, conversion's or hook layer's status.
    int16_t Read(QelZStorage* s) override;
    // Tag 0x95, else a name from the focal lengths of the shot information; "<CANON>" in front
    // when withMaker is set.
    int16_t GetLensName(QelZString* name, uint8_t withMaker) const override;
    int32_t GetColorSpace4Develop() const override;
    // The hook layer's dump, then the CIFF reader's for a CRW file.
    int16_t Dump(DumpPutsFunc puts, void* context) const override;
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    int32_t GetMakerNoteHeaderBytes() const override;
    int16_t MakeMakerNoteHeader(void* out) const override;
    int16_t SetMakerNoteTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table) override;

    // ---- Own operations ----
    virtual QelZTiffExifCanon& operator=(const QelZTiffExifCanon& src);
    using QelZTiffExifWithMakerNote::operator=;
    virtual uint8_t IsCRW() const;
    virtual QelZObjContainer<QelZCRW> GetCRW() const;
    virtual int32_t GetThumbnailJpegOffset() const;
    virtual int32_t GetScreennailJpegOffset() const;
    virtual int32_t GetRawImageOffset() const;
    // CR2: sensor width / height; CRW: the CIFF reader's; else Exif Pixel X/Y Dimension; -1.
    virtual int32_t GetRawImageWidth() const;
    virtual int32_t GetRawImageHeight() const;
    virtual int16_t GetDecorderTable(QelZBuffer<uint8_t>* table) const;
    // Tag 0x81; 0x80000000 when absent.
    virtual int32_t GetRawLosslessJpegOffset() const;
    virtual QelZString GetMakerNoteModel() const;
    virtual int16_t GetCensorInfo(_QELCIFF_CENSOR_INFO* info) const;
    virtual int16_t GetCensorInfo2(_QELCIFF_CENSOR_INFO2* info) const;
    virtual int16_t GetExposureInfo(_QELCIFF_EXPOSURE_INFO* info) const;
    virtual int16_t GetCR2SplitInfo(QelZBuffer<uint16_t>* split) const;
    virtual int16_t GetShotInfo(_QELCIFF_SHOT_INFO* info) const;
    virtual int16_t GetFocalInfo(_QELCIFF_FOCAL_INFO* info) const;
    virtual int16_t GetWBParam(QelZBuffer<_QELCIFF_WB_PARAM>* list) const;
    virtual int16_t GetWBParam(QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM>* list) const;
    virtual int16_t GetWBParam(QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM_CR2>* list) const;
    // 0 and the cached information; -1 (and every later call -1) when it cannot be had.
    virtual int16_t GetCameraInfo(_QELCIFF_CAMERA_INFO* info) const;
    virtual int16_t GetColorSpace(uint16_t* space) const;
    virtual int16_t GetD30WBTable(_QELCIFF_D30_WB_TABLE* table) const;
    virtual int16_t GetD30WBTable2(QelZBuffer<_QELCIFF_WB_PARAM>* list) const;
    virtual int16_t GetGainBase(int16_t* base) const;
    virtual int16_t GetColorMatrix(QelZBuffer<_QELTIFFEXIFCANON_COLOR_MATRIX_PARAM>* list) const;
    virtual int16_t GetDevelopParam(_QELTIFFEXICCANON_DEV_PARAM* param) const;
    virtual int16_t GetTrimmingRect(QelZRect* rect) const;
    virtual int16_t GetCunstomFunctionInfo(QelZBuffer<uint32_t>* values) const;
    // Full CR2 check on a fresh reader: -1 foreign Make, -2 bad raw strip, -3 unknown camera.
    virtual int16_t IsValidCR2(QelZStorage* s, int32_t* validLength);
    virtual int16_t IsValidCRW(QelZStorage* s, int32_t* validLength);

    QelZString GetFirmwareVersion() const;
    // The camera model id; 0 when unknown.
    int32_t GetCameraID() const;
    int16_t GetImageSize(QelZSize& size) const;
    uint8_t IssRAW() const;
    // Whether Read found the CR2 header ("II*\0" with "CR" at byte 8).
    bool IsCR2Header() const { return m_bCR2; }
    QelZString GetsRAWTypeString() const;
    uint8_t IsHighlightPriority() const;
    // Whether the camera-information fill recognised an EOS 20Da.
    bool Is20Da() const;

    static int16_t PreCheckCR2(const QelZBuffer<uint8_t>& head);
    static int16_t PreCheckCRW(const QelZBuffer<uint8_t>& head);
    static int16_t PreCheckCanonRawTIFF(const QelZBuffer<uint8_t>& head);
    // A value in 1/32 steps as 1/72 steps that hit thirds, quarters and eighths exactly.
    static int32_t ConvR32toR72(int32_t value);
    // The record of a model's white-balance table for the camera's setting; -1 when none.
    static int32_t CnvWBIndex(int16_t setting, uint32_t cameraId);
    // Fills a model from a CIFF reader: Make, Model, exposure values, date, exposure program,
    // flash, focal length and image size. -1 when there was nothing to convert.
    static int16_t ConvertCRW2TiffExif(QelZTiffExif* target, const QelZCRW* ciff);

    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL s_TagStringTbl[];
    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL s_TagStringTbl4NormalIFD[];

private:
    void ResetCanonState();
    void CopyCanonState(const QelZTiffExifCanon& src);
    // The CR2 colour-data records for a given camera id (no camera lookup).
    int16_t GetWBParamCR2ForID(QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM_CR2>* list, bool haveId,
                               uint32_t id) const;
    const QelZCRW* Ciff() const { return m_CRW.Get(); }

    QelZObjContainer<QelZCRW> m_CRW;
    mutable std::mutex m_Lock;  // guards the camera-information cache and flags
    mutable std::unique_ptr<_QELCIFF_CAMERA_INFO> m_pCameraInfo;
    mutable bool m_bCameraInfoTried;
    mutable bool m_bEOS20Da;
    bool m_bCR2;
};
