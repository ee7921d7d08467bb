// The maker-note reader of Mamiya MEF raw files (TIFF files). The note holds two chained
// directories: a first one with colour-profile items (the ICC directory) and, behind it, the
// maker-note directory proper with the camera's settings, colour and tone data, white-balance
// calibration, defect lists and identification texts. Numbers inside the note's UNDEFINED
// blocks are big-endian whatever the file's byte order.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZMatrix3.h"

class QelZPixelDefects;
class QelZString;

class QelZTiffExifMamiya : public QelZTiffExifWithMakerNote {
public:
    // The camera's raw 16-bit values, zero-extended; the reader names no enumerators.
    typedef int32_t _MEF_EXPOSURE_MODE;
    typedef int32_t _MEF_RELEASE_MODE;
    typedef int32_t _MEF_FOCUS_MODE;
    typedef int32_t _MEF_BLACKET;
    typedef int32_t _MEF_MIRRORUP;
    typedef int32_t _MEF_COMPRESS;
    typedef int32_t _MEF_QUALITYIMAGE;
    typedef int32_t _MEF_OPTLOWPASS;
    typedef int32_t _MEF_IMAGETRANS;
    typedef int32_t _MEF_POWERCLASS;
    typedef int32_t _MEF_CONTINUNUMBER;
    typedef int32_t _MEF_NOISEREDUCTION;
    typedef int32_t _MEF_WBSET_INTERNAL;
    typedef int32_t _MEF_COLOR;
    typedef int32_t _MEF_TONE;
    typedef int32_t _MEF_SHARPNESS;
    typedef int32_t _MEF_THUMBORIENT;
    typedef int32_t MEF_LT_EXPINF;
    // A colour temperature in kelvin (2800 to 10000) or a preset number; -1 for none.
    typedef int32_t _MEF_WBSET;
    // One factor per colour component in the camera's order; 1 and 2 average to the green
    // reference.
    struct _MEF_WBCALC_DATA {
        double v[4];
    };

    static constexpr uint16_t kExposureMode = 144;
    static constexpr uint16_t kReleaseMode = 145;
    static constexpr uint16_t kFocusMode = 146;
    static constexpr uint16_t kBracket = 147;
    static constexpr uint16_t kMirrorUp = 148;
    static constexpr uint16_t kISO = 149;
    static constexpr uint16_t kCompress = 150;
    static constexpr uint16_t kLensData = 151;
    static constexpr uint16_t kQualityImage = 152;
    static constexpr uint16_t kColorSpace = 153;
    static constexpr uint16_t kBKLevelLinear = 155;
    static constexpr uint16_t kWTLevelLinear = 156;
    static constexpr uint16_t kOptLowpass = 157;
    static constexpr uint16_t kImageTrans = 158;
    static constexpr uint16_t kPowerClass = 159;
    static constexpr uint16_t kContinuNumber = 160;
    static constexpr uint16_t kNoiseReduction = 161;
    static constexpr uint16_t kWhiteBalanceSet = 162;
    static constexpr uint16_t kWhiteBalanceFine = 163;
    static constexpr uint16_t kColorSet = 164;
    static constexpr uint16_t kToneSet = 165;
    static constexpr uint16_t kSharpness = 167;
    static constexpr uint16_t kThumbOrientation = 168;
    static constexpr uint16_t kIndexNumber = 169;
    static constexpr uint16_t kCCDNumber = 170;
    static constexpr uint16_t kSerialNumber = 171;
    static constexpr uint16_t kCameraFirmwareNo = 172;
    static constexpr uint16_t kFirmwareNo = 173;
    static constexpr uint16_t kReserved = 174;
    static constexpr uint16_t kOmissionPixel = 175;
    static constexpr uint16_t kExtColorSet = 176;
    static constexpr uint16_t kExtToneSet = 177;
    static constexpr uint16_t kWBCalcData = 178;
    static constexpr uint16_t kWBCorrectFact = 179;
    static constexpr uint16_t kLTimeExpInf = 180;
    static constexpr uint16_t kCromaNRLevel = 181;
    static constexpr uint16_t kSimpleDefects = 182;
    static constexpr uint16_t kColumnDefects = 183;

    static constexpr int32_t kToneEntries = 4096;
    static constexpr int32_t kToneTagBytes = 9 * kToneEntries * 2;  // 73728
    static constexpr int32_t kWBCalcEntries = 136;
    static constexpr int32_t kSimpleDefectBytes = 16384;
    static constexpr int32_t kColumnDefectBytes = 128;

    // The built-in colour matrix (row-major values 1.2976, -0.1125, -0.0202 / -0.1976, 1.2135,
    // -0.7581 / -0.0999, -0.101, 1.7783). The Korvan reader uses the same values as its
    // default sRGB matrix.
    static const _QELZMATRIX3 s_DefaultColorMatrix;
    static const _QELZMATRIX3 s_UnitColorMatrix;

    QelZTiffExifMamiya();
    explicit QelZTiffExifMamiya(const QelZTiffExif& plain);
    QelZTiffExifMamiya(const QelZTiffExifMamiya& src);
    ~QelZTiffExifMamiya() override;

    QelZTiffExif* Dup() const override;
    // 40.
    int32_t GetObjectType() const override;
    // The model, then the ICC directory and the maker-note directory chained behind it. Returns
    // the model's status; a note that cannot be read leaves both note directories empty.
    int16_t Read(QelZStorage* s) override;
    using QelZTiffExif::Read;
    // Tag 256 / 257 of the sub-image; INT_MIN when absent.
    int32_t GetSubImageWidth(int32_t index) const override;
    int32_t GetSubImageLength(int32_t index) const override;
    // Exif ColorSpace 1: 1, 65535: 2, else -1.
    int32_t GetColorSpace4Develop() const override;
    // The hook layer's dump, then the ICC directory's tags.
    int16_t Dump(DumpPutsFunc puts, void* context) const override;
    // 0 for any bytes: the first directory starts at the note's first byte.
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    int32_t GetMakerNoteHeaderBytes() const override;
    int16_t MakeMakerNoteHeader(void* out) const override;
    int16_t SetMakerNoteTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table) override;
    const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetMakerNoteTagDumpStringTbl() const override;

    // ---- Own virtual operations ----
    virtual QelZTiffExifMamiya& operator=(const QelZTiffExifMamiya& src);
    using QelZTiffExifWithMakerNote::operator=;
    virtual uint16_t GetMakerNoteICCTagCount() const;
    virtual int16_t GetMakerNoteICCTag(QelZTiffExifTag* out, int32_t index) const;
    virtual int16_t SearchMakerNoteICCTag(QelZTiffExifTag* out, uint16_t number) const;
    // -1 for any directory index but 0.
    virtual int16_t SearchMakerNoteICCSingleValue(int32_t* value, int32_t ifdIndex, uint16_t number) const;
    // Fixed answers for the legacy raw host; read nothing from the file.
    virtual int16_t GetWhiteBalance(double* r, double* b) const;
    virtual int16_t GetColorMatrix(_QELZMATRIX3* m) const;
    virtual int16_t GetOBCorrect(uint16_t* levels) const;  // four zeros
    virtual int16_t GetToneMode(uint16_t* mode) const;     // 1
    // Tags 256 and 257 of sub-image 0, SHORT.
    virtual int16_t GetRawValidImageXYSize(uint16_t* width, uint16_t* height) const;

    // ---- First values of SHORT tags ----
    int16_t GetExposureMode(_MEF_EXPOSURE_MODE* v) const;
    int16_t GetReleaseMode(_MEF_RELEASE_MODE* v) const;
    int16_t GetFocusMode(_MEF_FOCUS_MODE* v) const;
    int16_t GetBlacket(_MEF_BLACKET* v) const;
    int16_t GetMirrorUp(_MEF_MIRRORUP* v) const;
    int16_t GetISOSpeed(uint16_t* v) const;
    int16_t GetCompress(_MEF_COMPRESS* v) const;
    int16_t GetQualityImage(_MEF_QUALITYIMAGE* v) const;
    int16_t GetBKLevelLinear(uint16_t* v) const;
    int16_t GetWTLevelLinear(uint16_t* v) const;
    int16_t GetOptLowpass(_MEF_OPTLOWPASS* v) const;
    int16_t GetImageTrans(_MEF_IMAGETRANS* v) const;
    int16_t GetPowerClass(_MEF_POWERCLASS* v) const;
    int16_t GetContinuNumber(_MEF_CONTINUNUMBER* v) const;
    int16_t GetNoiseReduction(_MEF_NOISEREDUCTION* v) const;
    int16_t GetWBSetInternal(_MEF_WBSET_INTERNAL* v) const;
    int16_t GetColor(_MEF_COLOR* v) const;
    int16_t GetTone(_MEF_TONE* v) const;
    int16_t GetSharpness(_MEF_SHARPNESS* v) const;
    int16_t GetThumbOrient(_MEF_THUMBORIENT* v) const;
    int16_t GetLTimeExpInf(MEF_LT_EXPINF* v) const;
    int16_t GetCromaNRLevel(uint16_t* v) const;

    // ---- Texts (0 once the tag is found) and byte blocks (all bytes, at least a minimum) ----
    int16_t GetIndexNumber(QelZString* text) const;
    int16_t GetCCDNumber(QelZString* text) const;
    int16_t GetSerialNumber(QelZString* text) const;
    int16_t GetLensData(QelZBuffer<uint8_t>* bytes) const;              // >= 20
    int16_t GetOmissionPixel(QelZBuffer<uint8_t>* bytes) const;         // >= 4
    int16_t GetCameraFirmwareNumber(QelZBuffer<uint8_t>* bytes) const;  // >= 4
    int16_t GetFirmwareNumber(QelZBuffer<uint8_t>* bytes) const;        // >= 4
    int16_t GetReserveTag(QelZBuffer<uint8_t>* bytes) const;            // >= 1024
    // Bit 0 of the reserve block's first byte.
    int16_t GetRTCheckTag(uint8_t* flag) const;

    // ---- Defects ----
    // The big-endian 16-bit words of tag 182 (>= 16384 bytes) and tag 183 (>= 128 bytes).
    int16_t GetSimpleDefects(QelZBuffer<uint16_t>* words) const;
    int16_t GetColumnDefects(QelZBuffer<uint16_t>* words) const;
    // Registers a defect list (kind, count, then x, y pairs) into the map: pixels in point mode,
    // else the rectangle the kind names. bigEndian 0 takes the words as they are in memory.
    static int16_t DecodeDefects(QelZPixelDefects* defects, const uint16_t* words, int32_t byteCount,
                                 int32_t width, int32_t height, uint8_t bigEndian, uint8_t pointMode);
    // Both lists into the map, over the sub-image's area (width and height swapped unless the
    // orientation is 6, which a missing tag counts as).
    int16_t Get_PixelDefects(QelZPixelDefects* defects) const;

    // ---- Colour, tone and white balance ----
    // The two matrices of the image quality from tag 153; the built-in matrix without a usable
    // tag. 0 always.
    int16_t GetColorSpaceMatrix(_QELZMATRIX3* first, _QELZMATRIX3* second, _MEF_QUALITYIMAGE quality) const;
    // Tag 176; the identity without a usable tag. 0 always.
    int16_t GetExtColorMatrix(_QELZMATRIX3* m1, _QELZMATRIX3* m2, _QELZMATRIX3* m3) const;
    // Tag 177: nine tables of 4096 values; identity ramps without a usable tag. 0 always.
    int16_t GetExtTone(QelZBuffer<uint16_t>* t1, QelZBuffer<uint16_t>* t2, QelZBuffer<uint16_t>* t3,
                       QelZBuffer<uint16_t>* t4, QelZBuffer<uint16_t>* t5, QelZBuffer<uint16_t>* t6,
                       QelZBuffer<uint16_t>* t7, QelZBuffer<uint16_t>* t8, QelZBuffer<uint16_t>* t9) const;
    int16_t GetWBCorrectFact(_MEF_WBCALC_DATA* factors) const;
    int16_t GetWBCalcData(QelZBuffer<_MEF_WBCALC_DATA>* table) const;
    int16_t GetWBSet(_MEF_WBSET* set) const;
    int16_t GetWBFine(int16_t* fine) const;
    static int16_t GetWBFromCalcData(const QelZBuffer<_MEF_WBCALC_DATA>& table, const _MEF_WBSET& set,
                                     const int16_t& fine, double* first, double* second, double* green);

    // Byte decoders of the note's blocks.
    // Big-endian s15Fixed16 at offset; 0.0 when the four bytes do not fit.
    static double Cnv_s15Fixed16Number(const uint8_t* bytes, int32_t length, int32_t offset);
    // The 10-bit gain field ((b2 & 3) * 256 + b3) / 256 at index; 1.0 when it does not fit.
    static double Cnv4BytesFLT64(const uint8_t* bytes, int32_t length, int32_t index);
    // The byte at position / 128; 1.0 beyond the end.
    static double CnvTblFLT64(const uint8_t* bytes, int32_t length, int32_t position);

    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetOwnTagDumpStringTbl();

protected:
    // The note's first directory.
    QelZTiffExifIFD m_MakerNoteICCIFD;

private:
    int16_t FirstShort(uint16_t id, uint16_t* out) const;
    template <typename T>
    int16_t FirstShortAs(uint16_t id, T* out) const;
    int16_t Block(uint16_t id, int32_t minimum, QelZBuffer<uint8_t>* out) const;
    int16_t Text(uint16_t id, QelZString* out) const;
    const QelZTiffExifTag* Undefined(uint16_t id, int32_t minimum) const;
    int16_t ReadNote(QelZStorage* s);
};
