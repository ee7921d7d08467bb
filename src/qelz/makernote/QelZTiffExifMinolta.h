// The reader of Minolta MRW raw files and of the Minolta and Konica Minolta notes in JPEG and
// TIFF files. An MRW file is a big-endian block container: the MRM header, then the PRD (raw
// dimensions), TTW (a complete TIFF file with the maker note), WBG (white-balance gains) and RIF
// (requested image format) blocks, then the raw samples. The note carries the camera settings
// and a preview JPEG (the screennail), which the note writer can replace.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/runtime/QelZBuffer.h"

class QelZString;
struct _QELZRECT;

struct _QELZTIFFEXIFMINOLTA_CAMERA_SETTING {
    int32_t value[50];
};

class QelZTiffExifMinolta : public QelZTiffExifWithMakerNote {
public:
    static constexpr int32_t kPreCheckBytes = 256;

    enum _MRW_SCEANSELECT_MODE : int32_t {};
    enum _MRW_COLOR_MODE : int32_t {};
    enum _MRW_QUALITY_MODE : int32_t {};
    enum _MRW_CONVERTER_TYPE : int32_t {};
    enum _MRW_RIF_WB_PRESET : int32_t {};
    enum _MRW_RIF_SCENE : int32_t {};
    enum _MRW_RIF_COLOR_MODE : int32_t {};

    QelZTiffExifMinolta();
    explicit QelZTiffExifMinolta(const QelZTiffExif& plain);
    QelZTiffExifMinolta(const QelZTiffExifMinolta& src);
    ~QelZTiffExifMinolta() override;

    // ---- Overrides ----
    int16_t MakeDumpMapping(QelZMapAnalize* map) const override;
    QelZTiffExif* Dup() const override;
    // 60.
    int32_t GetObjectType() const override;
    // An MRW container, or (without the MRM tag) a plain TIFF or JPEG file with the note.
    int16_t Read(QelZStorage* s) override;
    // Note tag 268: the lens table's name, or "<MONOLTA>LensID=%d" with withMaker.
    int16_t GetLensName(QelZString* text, uint8_t withMaker) const override;
    // The plain model's judgement (-1 stays undecided).
    int32_t JudgeColorSpace() const override;
    // Interoperability index "R98" 1, "R03" 2, else Exif ColorSpace 1: 1, 0xFFFF: 2, else -1.
    int32_t GetColorSpace4Develop() const override;
    int16_t Dump(DumpPutsFunc puts, void* context) const override;
    // The note's directory starts at the value's first byte, without a header.
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    int32_t GetMakerNoteHeaderBytes() const override;
    int16_t MakeMakerNoteHeader(void* out) const override;
    int32_t GetMakerNoteDefineOrigin(int32_t tiffHeaderPos, int32_t valueOffset) const override;
    int16_t SetMakerNoteTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table) override;
    // The note with the screennail set by SetScreennailJPEGImage placed into it.
    int16_t MakeMakerNote(QelZBuffer<uint8_t>* out, int32_t base) override;

    // ---- Own operations ----
    virtual QelZTiffExifMinolta& operator=(const QelZTiffExifMinolta& src);
    using QelZTiffExifWithMakerNote::operator=;
    // PRD values; the raw data's offset; -1 without an MRM header.
    virtual int32_t GetRawImageWidth() const;
    virtual int32_t GetRawImageHeight() const;
    virtual int32_t GetRawImageOffset() const;
    virtual int32_t GetRawValidImageWidth() const;
    virtual int32_t GetRawValidImageHeight() const;
    virtual int16_t GetCameraSetting(_QELZTIFFEXIFMINOLTA_CAMERA_SETTING* record) const;
    virtual int16_t GetScreennailJpegImage(QelZBuffer<uint8_t>* out) const;
    virtual int32_t GetScreennailJpegOffset() const;
    virtual int32_t GetScreennailJpegLength() const;
    virtual int16_t ReadScreennailJpegImage(QelZBuffer<uint8_t>* out, QelZStorage* s) const;
    virtual int16_t GetSignature(QelZBuffer<uint8_t>* out) const;
    virtual int16_t GetSceanSelectMode(_MRW_SCEANSELECT_MODE* mode) const;
    virtual int16_t GetColorMode(_MRW_COLOR_MODE* mode, uint8_t* flag) const;
    virtual int16_t GetColorMode(QelZBuffer<uint32_t>* values) const;
    virtual int16_t GetQualityMode(_MRW_QUALITY_MODE* mode) const;
    virtual int16_t GetFlashCompensation(QelZTiffExifSrational* value) const;
    virtual int16_t GetConverterType(_MRW_CONVERTER_TYPE* type) const;
    virtual int16_t GetZoneSetting(int32_t* value) const;
    virtual int16_t GetColorTempSetting(int32_t* value) const;
    virtual int16_t GetLensCode(int32_t* value) const;
    virtual int16_t GetCCCor(int32_t* value) const;
    virtual int16_t GetBlurCor(uint32_t* value) const;
    virtual int16_t SetScreennailJPEGImage(const QelZBuffer<uint8_t>* jpeg, int32_t width, int32_t height,
                                           const _QELZRECT* rect, uint8_t embed);
    virtual uint8_t IsEnableWBG() const;
    virtual int16_t GetWBGValueShift(QelZBuffer<uint8_t>* out) const;
    virtual int16_t GetWBGValueGain(QelZBuffer<int16_t>* out) const;
    virtual uint8_t IsEnableRIF() const;
    virtual int16_t GetRIFVersion(uint8_t* v) const;
    virtual int16_t GetRIFSaturation(char* v) const;
    virtual int16_t GetRIFContrast(char* v) const;
    virtual int16_t GetRIFSharpNess(char* v) const;
    virtual int16_t GetRIFWBPreSet(_MRW_RIF_WB_PRESET* preset, char* adjustment) const;
    virtual int16_t GetRIFScene(_MRW_RIF_SCENE* scene) const;
    virtual int16_t GetRIFISO(char* v) const;
    virtual int16_t GetRIFColorMode(_MRW_RIF_COLOR_MODE* mode, uint8_t* flag) const;
    virtual int16_t GetRIFWBData(QelZBuffer<uint16_t>* out) const;
    virtual int16_t GetRIFColorBalanceData(QelZBuffer<uint16_t>* out) const;
    virtual int16_t GetRIFColorFilter(char* v) const;
    virtual int16_t GetRIFMonoFilter(char* v) const;
    // The raw data's byte size and (when given and the size is positive) its sample width.
    virtual int32_t GetRawImageBytes(int32_t* bitsPerSample) const;
    virtual int16_t IsValidMRW(QelZStorage* s, int32_t* validLength);

    void InitInternal();
    // Cached; -2 for an unknown camera.
    int32_t GetCameraID() const;
    int16_t GetICCDesc() const { return 0; }
    static int16_t StGetICCDesc() { return 0; }

    // The blocks in front of the TIFF block, from the first 256 bytes of a file.
    static int16_t PreCheckMRW(const QelZBuffer<uint8_t>& head);

    bool HasMRMHeader() const noexcept { return m_bMRM; }
    uint8_t GetScreennailEmbed() const noexcept { return m_nEmbed; }
    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetTagStringTbl() noexcept;

private:
    void CopyMembers(const QelZTiffExifMinolta& src);
    int16_t FirstLong(uint16_t number, uint32_t* value) const;
    int16_t RIFByte(int32_t at, uint8_t* value) const;
    uint16_t PRDWord(int32_t at) const;

    bool m_bMRM;
    uint8_t m_MRM[8];
    uint8_t m_PRD[8 + 24];
    uint8_t m_TTW[8];
    uint8_t m_Scratch[36];
    bool m_bWBG;
    uint8_t m_WBG[16];
    bool m_bRIF;
    uint8_t m_RIF[64];
    mutable int32_t m_nCameraID;
    QelZBuffer<uint8_t> m_Screennail;
    int32_t m_ScreennailInfo[8];
    uint8_t m_nEmbed;
};
