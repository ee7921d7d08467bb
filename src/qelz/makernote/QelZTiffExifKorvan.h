// The maker-note reader of the Korvan firm: its KVR raw files, the note inside the firm's DNG
// private data, the note in JPEG and TIFF files written by its cameras (or by this system), and
// the notes of Zandrel cameras, which share the layout. Besides the hooks it offers the quick and
// full KVR checks, the camera's body model and the gates raw inputs ask about it, typed getters
// of the camera settings and raw geometry, the preview records and a note writer that appends a
// replacement preview JPEG, the white level, the defect lists and the raw compression table, the
// Zandrel private block, and the develop side: white-balance records and the calculator set up
// from them, colour matrices, mode parameters, tone tables (which Read puts into the colour
// profile) and lens records with their correction curves. Data the firm keeps to itself (the
// colour-temperature key, the tone-table unscrambling, the lens names) sits behind seams that
// answer "not available" until installed.
//
// The note's directory follows a 6-byte header "KRV" 0 and a byte-order mark; its value offsets
// count from the TIFF header (in a DNG, from the first byte of the private data).
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZStringEx2.h"
#include "qelz/runtime/QelZVector.h"

class QelZPixelDefects;
class QelZTiffExifDNG;

// The body of the camera: -1 no readable model id, 0 an id the model table does not hold,
// 1 to 19 the body at that position of the table.
enum _KVR_KB_MODEL_NUMBER : int32_t {
    KVR_BODY_NONE = -1,
    KVR_BODY_UNKNOWN = 0,
    KVR_BODY_01 = 1, KVR_BODY_02, KVR_BODY_03, KVR_BODY_04, KVR_BODY_05, KVR_BODY_06,
    KVR_BODY_07, KVR_BODY_08, KVR_BODY_09, KVR_BODY_10, KVR_BODY_11, KVR_BODY_12,
    KVR_BODY_13, KVR_BODY_14, KVR_BODY_15, KVR_BODY_16, KVR_BODY_17, KVR_BODY_18,
    KVR_BODY_19,
};

// The camera's own setting numbers, carried unchanged; -1 when not recorded.
typedef int32_t _KVR_IMAGE_QUALITY;
typedef int32_t _KVR_STROBE_SETTING;
typedef int32_t _KVR_AF_SETTING;
typedef int32_t _KVR_METERINGMODE;
typedef int32_t _KVR_USERSET_LIGHT;
typedef int32_t _KVR_SATURATION;
typedef int32_t _KVR_CONTRAST;
typedef int32_t _KVR_SHARPNESS;
typedef int32_t _KVR_COMPLETION_PORTRAIT;
typedef int32_t _KVR_HUE;
typedef int32_t _KVR_FILTER_EFFECT;
typedef int32_t _KVR_TUNE_COLOR;
typedef int32_t _KVR_TUNE_COLOR_SILVERLEAVING;
typedef int32_t _KVR_ENBRACKET_TYPE;
typedef int32_t _KVR_EXPOSURESET_MODE;
typedef int32_t _KVR_EXPOSURESET_PROG;
typedef int32_t _KVR_EXPOSURESET_STEP;
typedef int32_t _KVR_DRIVESET_CONTINUOUS;
typedef int32_t _KVR_DRIVESET_TIMER;
typedef int32_t _KVR_DRIVESET_REMOTE;
typedef int32_t _KVR_DRIVESET_MULTI;
typedef int32_t _KVR_SOFTWAREIMAGEQUALITYMODE_NO;
typedef int32_t _KVR_DRANGE_EXPANSION;
typedef int32_t _KVR_WORLDTIME_INFO_SETFLAG;
typedef int32_t _KVR_SUPER_SHARPNESS;
typedef int32_t _KVR_SUPER_SHARPNESS_MODE;
typedef int32_t _KVR_HIGHSENS_NR;
typedef int32_t _KVR_SHADOW_CORRECT;
typedef int32_t _KVR_SHADOW_CORRECT_FACT;
typedef int32_t _KVR_CROSSPROCESS;

// Four version numbers in stored order.
struct _KVR_MAKERNOTE_VER {
    uint8_t v[4];
};

// The digital filters applied in the camera.
struct _KVR_DIGITALFILTER_HIST {
    static constexpr int32_t kMaxEntries = 20;
    int16_t first;
    int16_t second;
    int32_t third;
    struct Entry {
        uint8_t kind;
        uint8_t params[16];  // eight pairs of bytes, stored order
    } entries[kMaxEntries];
    int16_t count;
};

// The Huffman table the camera compressed the raw samples with (big-endian in the tag).
struct _KVR_RAW_COMPTABLE {
    int16_t m_sType;  // 1: 13 codes, 3: 15 codes
    uint16_t m_usValue1;
    uint16_t m_usValue2;
    uint16_t m_usValue3[4];
    uint16_t m_usCode[15];       // left-aligned code words
    uint8_t m_ucCodeLength[15];  // bit lengths
};

// The develop data of the Zandrel private block (note tag 1023).
struct _ZANDREL_MAKERNOTE {
    enum { DNG_TONE_NUM = 0, CTSPLINE_NUM = 1, DNG_TONE_SET_NUM = 2, DNG_COLORSPACE_SET_NUM = 3 };
    QelZStringEx2 m_strVersion;
    int32_t m_ariNumInfo[4];
    int32_t m_iColSpace;
    int32_t m_ariKey[11];
    _QELZVECTOR2 m_ariTone[11];
    _QELZMATRIX3 m_CMsRGB;
    _QELZMATRIX3 m_CMadobeRGB;
    int32_t m_ariCapGain[4];
    int32_t m_ariCTtable[5][4];
};

// The colour-temperature gain table: n entries in ascending temperature, the reference point
// among them.
struct _KVR_COLORTEMP_GAINTABLE {
    int16_t m_sNum = 0;
    double m_dKelvin = 0;  // reference point
    double m_dTint = 0;
    double m_dGainR = 0;  // 8192 = 1.0 in the tag
    double m_dGainB = 0;
    QelZBuffer<double> m_arKelvin;
    QelZBuffer<double> m_arTint;
    QelZBuffer<_QELZVECTOR2> m_arGain;  // x red, y blue
};

// The white-balance adjustment record (tag 546).
struct _KVR_WB_ADJUSTMENT {
    double m_dAdjust[8];
    uint8_t m_bAdjust16;
    uint8_t m_bAdjust17;
};

// Lens identification and the corrections set in the camera; -1 when not recorded.
typedef int32_t _KVR_35MM_LENS_KIND;
typedef int32_t _KVR_35MM_LENS_REAR_CONVERTER;
typedef int32_t _KVR_LENS_CS_DISTORTION;
typedef int32_t _KVR_LENS_CS_RB;
typedef int32_t _KVR_LENS_CS_SHADING;

// The lens aberration record of the newer bodies (tag 566).
struct _KVR_LENS_ABERRATION_INFO {
    int32_t m_iDistType;
    int32_t m_iCAType;
    double m_dRadius1;
    double m_dRadius2;
    double m_dRadius3;
    double m_dCenterX;
    double m_dCenterY;
    double m_dCenterAngle;
    double m_dDist[3];
    double m_dDistFactor;
    double m_dCA1[3];
    double m_dCA1Factor;
    double m_dCA2[3];
    double m_dCA2Factor;
    double m_dCAMatrix[9];
};

// One row of the lens-name table.
struct _KVR_LENS_NAME_ROW {
    _KVR_35MM_LENS_KIND kind;
    uint16_t id;
    const char* name;
};

// A finishing mode's number as the camera counts them.
typedef int32_t _KVR_MODEPRM_NO;

class QelZWBCalc;
class QelZCnvPolyLine;

class QelZTiffExifKorvan : public QelZTiffExifWithMakerNote {
public:
    static constexpr int32_t kHeaderBytes = 6;
    static constexpr int32_t kPreCheckBytes = 512;
    static constexpr int32_t kObjectType = 30;
    static constexpr uint16_t kDNGPrivateDataTagID = 50740;
    static constexpr int32_t kZandrelBlockBytes = 7792;
    static constexpr int32_t kMaxDefects = 65536;
    static constexpr int32_t kModelTableSize = 19;

    // Note tags.
    enum : uint16_t {
        kTagEmbeddingImageXYSize = 2,
        kTagEmbeddingImageCodeSize = 3,
        kTagEmbeddingImageOffset = 4,
        kTagKBModelNumber = 5,
        kTagColorSpaceUserSelect = 55,
        kTagRawValidImageTopLeft = 56,
        kTagRawValidImageXYSize = 57,
        kTagEmbeddingImagePadding = 62,
        kTagWhiteLevel = 126,
        kTagRAWCompTable = 544,
        kTagDigitalFilterHist = 554,
        kTagZandrelPrivateData = 1023,
        kTagPixelDefectsWhite = 1024,
        kTagPixelDefectsBlack = 1025,
    };

    // One preset target (tag 556) and one preset gain entry (tag 557). Preset numbers 0 to 7:
    // fine weather, shade, cloudy, tungsten, daylight, daytime-white and white fluorescent, flash.
    struct _KVR_WBPRESET_TARGET {
        int32_t m_iPresetNo;
        double m_dKelvin;
        double m_dTint;
    };
    struct _KVR_WBPRESET_GAIN {
        int32_t m_iPresetNo;
        double m_dGainR;
        double m_dGainB;
        double m_dGainG;  // 8192 = 1.0 in the tag
    };
    // One finishing mode's parameters (tag 538); absent kinds hold 0 or -1.
    struct _KVR_MODEPRM_SET {
        int16_t m_sModeNo;
        int16_t m_sPrm1;
        int16_t m_sPrm2;
        int16_t m_sPrm3;
        int16_t m_sMatrixNo;  // index into the colour-matrix list
        int16_t m_sPrm129;
        int16_t m_sPrm4;
        int16_t m_sPrm5;
        int16_t m_sPrm6;
        int16_t m_sPrm7;
        int16_t m_sPrm8;
        int16_t m_sPrm9;
        int16_t m_sPrm10;
    };

    // ---- Data the firm keeps to itself, behind replaceable seams ----
    // The 16-bit constant of the colour-temperature code: T = (complement of the code) - key,
    // in signed 32-bit. Installs the key; a value outside 0 to 65535 restores the built-in
    // answer, which is "not available": every getter that returns a temperature then fails.
    static constexpr int32_t kNoColorTempKey = -1;
    static void SetColorTempKey(int32_t key);
    // The one decoding of a colour-temperature code, used by every getter: 0, or -1 without a key.
    static int16_t DecodeColorTemp(uint16_t code, int32_t* kelvin);
    // Unscrambles count payload words (read big-endian) of a record of tag 1028 or 1030 in place,
    // with the record's two parameters; 0 on success. Null restores the built-in routine, which
    // is not available: those two tables are then missing.
    typedef int16_t (*ToneUnscrambleFunc)(uint16_t tag, uint32_t param1, uint32_t param2, uint32_t* words,
                                          int32_t count);
    static void SetToneUnscrambler(ToneUnscrambleFunc unscramble);
    // Installs the lens-name table (rows are not copied and must outlive their use); null or 0
    // restores the built-in table, which is empty: names are then not available (lens ids and
    // kinds still read).
    static void SetLensNameTable(const _KVR_LENS_NAME_ROW* rows, int32_t count);

    QelZTiffExifKorvan();
    explicit QelZTiffExifKorvan(const QelZTiffExif& plain);
    QelZTiffExifKorvan(const QelZTiffExifKorvan& src);
    ~QelZTiffExifKorvan() override;

    // ---- Overrides ----
    QelZTiffExif* Dup() const override;
    // The base copy; a Korvan copy gets tag 55 from the output colour space, and the strips are
    // placed behind the metadata as it is finally written.
    QelZTiffExif* DupForTIFF(int32_t width, int32_t height, int32_t bitsPerSample,
                             int32_t samplesPerPixel, const _QELZPIXEL64* minSample,
                             const _QELZPIXEL64* maxSample, int32_t xResolution,
                             int32_t yResolution, int32_t thumbWidth, int32_t thumbHeight,
                             const QelZBuffer<uint8_t>* thumbnail, uint8_t thumbIsJpeg,
                             uint8_t updateExif, QelZTiffExifTypeDefine::_COLORSPACE colorSpace,
                             int32_t exifVersion, uint8_t deleteDNGTags,
                             const QelZTiffExifTagList* tagList) const override;
    QelZTiffExif* DupForJPEG(int32_t width, int32_t height, int32_t xResolution,
                             int32_t yResolution, int32_t thumbWidth, int32_t thumbHeight,
                             const QelZBuffer<uint8_t>* thumbnail, uint8_t thumbIsJpeg,
                             uint8_t updateExif, QelZTiffExifTypeDefine::_COLORSPACE colorSpace,
                             QelZTiffExifTypeDefine::_YCBCRPOSITIONING ycbcrPositioning,
                             int32_t exifVersion, const QelZTiffExifTagList* tagList) const override;
    // 30.
    int32_t GetObjectType() const override;
    // The hook layer's read (model, then note); then the camera's tone table and the matrix of
    // the colour space chosen in the camera go into the colour profile (never changing the status).
    int16_t Read(QelZStorage* s) override;
    // "<KORVAN>LensID=kind, id" with numeric, else the lens-name table's name.
    int16_t GetLensName(QelZString* name, uint8_t numeric) const override;
    using QelZTiffExifWithMakerNote::GetLensName;
    // Tag 55: 0 sRGB (1), 1 Adobe RGB (2); otherwise the plain model's judgement.
    int32_t JudgeColorSpace() const override;
    int32_t GetColorSpace4Develop() const override;
    // The hook layer's dump; then the Zandrel block, when the note holds a valid one.
    int16_t Dump(DumpPutsFunc puts, void* context) const override;
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    int32_t GetMakerNoteHeaderBytes() const override;
    // "KRV" 0 and the model's byte-order mark.
    int16_t MakeMakerNoteHeader(void* out) const override;
    // With a replacement preview: header, directory with the preview tags, preview bytes.
    // Without: the note without any preview tag.
    int16_t MakeMakerNote(QelZBuffer<uint8_t>* out, int32_t base) override;
    // In a DNG: the stream position of the private data (tag 50740); else the TIFF header.
    int32_t GetMakerNoteDefineOrigin(int32_t tiffHeaderPos, int32_t valueOffset) const override;
    uint8_t IsMakerNoteIndeanBig() const override;
    int16_t SetMakerNoteTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table) override;
    const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetMakerNoteTagDumpStringTbl() const override;

    // ---- Own virtual operations ----
    virtual QelZTiffExifKorvan& operator=(const QelZTiffExifKorvan& src);
    using QelZTiffExifWithMakerNote::operator=;
    // The full KVR check on a fresh reader, the stream at the file's start. 0 (with the valid
    // length written when the preview JPEG of the third directory ends the data), -1 or the
    // status of the failing step.
    virtual int16_t IsValidKVR(QelZStorage* s, int32_t* validLength);

    // ---- Identity, checks, model ----
    // The IFD offset (6, 10 or 20) of the note's bytes, or -1; *bigEndian (when given) 1 for
    // an "MM" mark, 0 for "II".
    static int32_t JudgeMakerNoteHeaderStatic(const void* bytes, int32_t length, uint8_t* bigEndian);
    // The first 512 bytes of a KVR file: "MM" and a maker text at 2 to 493. 0 or -1.
    static int16_t PreCheckKVR(const QelZBuffer<uint8_t>& head);
    // Note tag 5 (LONG or IFD), first value. 0 or -1.
    int16_t GetKBModelNumberReal(int32_t* modelId) const;
    // The body of the model table for the id rounded down to tens; -1 without id. Always 0.
    int16_t GetKBModelNumber(_KVR_KB_MODEL_NUMBER* model) const;
    // Installs the model table (ascending ids, multiples of ten, at most 19; null or 0: the
    // built-in table, which is empty). Not for use while readers are in use on other threads.
    static void SetKBModelTable(const int32_t* ids, int32_t count);
    static bool IsTargetModel(_KVR_KB_MODEL_NUMBER m);
    static bool IsTargetModelBeforeBody05(_KVR_KB_MODEL_NUMBER m);
    static bool IsTargetModelBeforeBody10(_KVR_KB_MODEL_NUMBER m);
    static bool IsTargetModelAfterBody01(_KVR_KB_MODEL_NUMBER m);
    static bool IsTargetModelAfterBody08(_KVR_KB_MODEL_NUMBER m);
    static bool IsTargetModelAfterBody10(_KVR_KB_MODEL_NUMBER m);
    static bool IsTargetModelAfterBody11(_KVR_KB_MODEL_NUMBER m);

    // ---- Preview and writing ----
    // Tag 4 / tag 3 as an integer; -1 when absent.
    int32_t GetScreennailJPEGOffset() const;
    int32_t GetScreennailJPEGCodeSize() const;
    // Tag 62 as four or more bytes (BYTE, or the low bytes of SHORTs). 0 or -1.
    int16_t GetEmbeddingImagePadding(QelZBuffer<uint8_t>* padding) const;
    // Holds (or with null or empty jpeg clears) the replacement preview. Always 0.
    int16_t SetScreennailJPEGImage(const QelZBuffer<uint8_t>* jpeg, int32_t width, int32_t height,
                                   const _QELZRECT* validRect);
    const QelZBuffer<uint8_t>& GetReplacementPreview() const { return m_ScreennailJPEG; }
    // A reader from a DNG model: its note in the private data (tag 50740, "KORVAN") or in the
    // Exif maker note. Null when there is none or it cannot be read.
    static QelZTiffExifKorvan* Dup(const QelZTiffExifDNG& dng);

    // ---- Camera settings and raw geometry ----
    int32_t GetColorSpaceUserSelect() const;
    double GetDevelopGain() const;
    int16_t GetNoiseLevel(uint16_t levels[4]) const;
    int16_t GetImageQuality(_KVR_IMAGE_QUALITY* quality) const;
    int16_t GetImageResolution(int32_t* a, int32_t* b) const;
    int16_t GetStrobeSetting(_KVR_STROBE_SETTING* setting) const;
    int16_t GetAutoFocusSetting(_KVR_AF_SETTING* setting) const;
    int16_t GetAutoFocusArea(int32_t* area) const;
    int16_t GetFNumber(int32_t* value) const;
    int16_t GetISOSpeedRatingsValue(int32_t* index) const;
    int16_t GetISOSpeedRatings(int32_t* speed) const;
    int16_t GetExposureBiasValue(int16_t* value) const;
    int16_t GetMeteringMode(_KVR_METERINGMODE* mode) const;
    int16_t GetBracket(int32_t* step, int32_t* extended, _KVR_ENBRACKET_TYPE* type,
                       int32_t* extendedValue) const;
    int16_t GetUserSetLight(_KVR_USERSET_LIGHT* light) const;
    int16_t GetSaturation(_KVR_SATURATION* saturation) const;
    int16_t GetContrast(_KVR_CONTRAST* contrast) const;
    int16_t GetSharpness(_KVR_SHARPNESS* sharpness) const;
    int16_t GetExposureSetting(_KVR_EXPOSURESET_MODE* mode, _KVR_EXPOSURESET_PROG* program,
                               _KVR_EXPOSURESET_STEP* step) const;
    int16_t GetDriveSetting(_KVR_DRIVESET_CONTINUOUS* continuous, _KVR_DRIVESET_TIMER* timer,
                            _KVR_DRIVESET_REMOTE* remote, _KVR_DRIVESET_MULTI* multi) const;
    int16_t GetSensorSize(int32_t* width, int32_t* height) const;
    int16_t GetRawValidImageTopLeft(int32_t* left, int32_t* top) const;
    int16_t GetRawValidImageXYSize(int32_t* width, int32_t* height) const;
    int16_t GetCompletionPortrait(_KVR_COMPLETION_PORTRAIT* value, uint8_t anyModel) const;
    int16_t GetSettingColorTemp(int32_t* kelvin) const;
    int16_t GetWBShift(double* shift) const;
    int16_t GetCCShift(double* shift) const;
    int16_t GetSoftwareImageQuality(_KVR_SOFTWAREIMAGEQUALITYMODE_NO* mode) const;
    int16_t GetVibrationInfo(QelZBuffer<uint8_t>* bytes) const;
    int16_t GetCameraHue(_KVR_HUE* hue) const;
    int16_t GetDRangeExpansion(_KVR_DRANGE_EXPANSION* expansion) const;
    int16_t GetWorldTimeInfo(_KVR_WORLDTIME_INFO_SETFLAG* setFlag, int32_t* a, int32_t* b) const;
    int16_t GetKey(int32_t* a, int32_t* b) const;
    int16_t GetContHilight(int32_t* a, int32_t* b) const;
    int16_t GetContShadow(int32_t* a, int32_t* b) const;
    int16_t GetContEnhance(int32_t* value) const;
    int16_t GetSuperSharpness(_KVR_SUPER_SHARPNESS* sharpness, _KVR_SUPER_SHARPNESS_MODE* mode) const;
    int16_t GetHighSensNR(_KVR_HIGHSENS_NR* nr, int32_t* extra) const;
    int16_t GetFilterEffect(_KVR_FILTER_EFFECT* effect) const;
    int16_t GetTuneColor(_KVR_TUNE_COLOR* tune) const;
    int16_t GetShadowCorrect(_KVR_SHADOW_CORRECT* correct, _KVR_SHADOW_CORRECT_FACT* factor) const;
    int16_t GetCrossProcess(_KVR_CROSSPROCESS* process) const;
    int16_t GetTuneColorSilverLeaving(_KVR_TUNE_COLOR_SILVERLEAVING* value, int32_t* amount) const;
    int16_t GetOBCorrect(uint16_t levels[4]) const;
    // At most 20 entries are kept; a longer tag reports 20.
    int16_t GetDigitalFilterHist(_KVR_DIGITALFILTER_HIST* history) const;
    int16_t GetMakerNoteVersion(_KVR_MAKERNOTE_VER* version) const;
    QelZString GetArtist() const;
    QelZString GetCopyright() const;
    QelZString GetArtistMovie() const;
    QelZString GetCopyrightMovie() const;
    QelZString GetSoftwareMovie() const;

    // ---- White level, defects, compression table ----
    int16_t GetWhiteLevel(int32_t* level) const;
    // Both defect lists (tags 1024 and 1025) into the map, bounded by IFD 0's size and 65,536
    // defects.
    int16_t Get_PixelDefects(QelZPixelDefects* defects) const;
    // One defect list: a count and 32-bit words in the given byte order.
    static int16_t DecodeDefects(QelZPixelDefects* defects, const uint8_t* bytes, int32_t length,
                                 int32_t width, int32_t height, uint8_t bigEndian);
    int16_t GetRAWCompTable(_KVR_RAW_COMPTABLE* table) const;

    // ---- White-balance records ----
    // Multipliers of tag 513 and of the per-light tags 525 to 532: red and blue relative to
    // green, and the green level; 1.0 three times for an unusable tag. Always 0.
    int16_t GetWhiteBalance(double* gainR, double* gainB, double* gainG) const;
    int16_t GetWhiteBalanceFine(double* gainR, double* gainB, double* gainG) const;
    int16_t GetWhiteBalanceShady(double* gainR, double* gainB, double* gainG) const;
    int16_t GetWhiteBalanceCloudy(double* gainR, double* gainB, double* gainG) const;
    int16_t GetWhiteBalanceTungsten(double* gainR, double* gainB, double* gainG) const;
    int16_t GetWhiteBalanceFLDaylight(double* gainR, double* gainB, double* gainG) const;
    int16_t GetWhiteBalanceFLDaytimeWhite(double* gainR, double* gainB, double* gainG) const;
    int16_t GetWhiteBalanceFLWhite(double* gainR, double* gainB, double* gainG) const;
    int16_t GetWhiteBalanceFlash(double* gainR, double* gainB, double* gainG) const;
    // The target temperature and tint of a target tag (83 to 90). 0 or -1.
    int16_t GetWBTargetPreset(uint16_t tag, double* kelvin, double* tint) const;
    int16_t GetWBTargetFine(double* kelvin, double* tint) const;
    int16_t GetWBTargetShady(double* kelvin, double* tint) const;
    int16_t GetWBTargetCloudy(double* kelvin, double* tint) const;
    int16_t GetWBTargetTungsten(double* kelvin, double* tint) const;
    int16_t GetWBTargetFLDaylight(double* kelvin, double* tint) const;
    int16_t GetWBTargetFLDaytimeWhite(double* kelvin, double* tint) const;
    int16_t GetWBTargetFLWhite(double* kelvin, double* tint) const;
    int16_t GetWBTargetFlash(double* kelvin, double* tint) const;
    // The light's multipliers and, with both kelvin and tint, its target: the target tag for
    // bodies 2 to 15 (-1 when it is missing), the fixed default target otherwise.
    int16_t GetWBPresetFine(double* gainR, double* gainB, double* gainG, double* kelvin, double* tint) const;
    int16_t GetWBPresetShady(double* gainR, double* gainB, double* gainG, double* kelvin, double* tint) const;
    int16_t GetWBPresetCloudy(double* gainR, double* gainB, double* gainG, double* kelvin, double* tint) const;
    int16_t GetWBPresetTungsten(double* gainR, double* gainB, double* gainG, double* kelvin, double* tint) const;
    int16_t GetWBPresetFLDaylight(double* gainR, double* gainB, double* gainG, double* kelvin, double* tint) const;
    int16_t GetWBPresetFLDaytimeWhite(double* gainR, double* gainB, double* gainG, double* kelvin,
                                      double* tint) const;
    int16_t GetWBPresetFLWhite(double* gainR, double* gainB, double* gainG, double* kelvin, double* tint) const;
    int16_t GetWBPresetFlash(double* gainR, double* gainB, double* gainG, double* kelvin, double* tint) const;
    // Analog gains (tag 542) of bodies 2 to 15; 1.0 otherwise. Always 0.
    int16_t GetWBAnalog(double* gainR, double* gainB, double* gainG) const;
    // Tag 556: the entries the tag holds, at most as many as its count byte. 0 or -1.
    int16_t GetWBPresetTargetList(QelZBuffer<_KVR_WBPRESET_TARGET>* list) const;
    // Tag 557. 0 or -1.
    int16_t GetWBPresetGainList(QelZBuffer<_KVR_WBPRESET_GAIN>* list) const;
    // Tag 545: the reference point inserted among the entries; a reference that does not lie
    // strictly between two entries is refused. 0 or -1.
    int16_t GetColortempGainTable(_KVR_COLORTEMP_GAINTABLE* table) const;
    // Tag 546 (defaults without it), the tag's bytes into raw when given. 0, or -1 for null.
    int16_t GetWBAdjustment(_KVR_WB_ADJUSTMENT* adjustment, QelZBuffer<uint8_t>* raw) const;
    // Sets the calculator up from the primaries of the sensor matrix, a reference point and the
    // gain table or the presets. Init's status, or -1 (calculator untouched) for a null
    // calculator or a missing sensor matrix.
    int16_t GetWBCalc(QelZWBCalc* calc) const;

    // ---- Colour matrices ----
    // The fixed matrices used when a note lacks its own (rows as listed).
    static const _QELZMATRIX3& GetDefaultSRGBMatrix();
    static const _QELZMATRIX3 s_AdobeFactorMatrix;
    static const _QELZMATRIX3 s_DefaultCCD2SMatrix;
    // Nine big-endian words at offset in the stored layout (element (r, c) is word 8 - (3c + r),
    // over 8192). 0, or -1 when the 18 bytes are not there.
    int16_t SetMatFromUNDEFINED(_QELZMATRIX3* matrix, const QelZBuffer<uint8_t>& bytes, int32_t offset) const;
    // Tags 515 and 516, or both fixed defaults. Always 0.
    int16_t GetColorMatrix(_QELZMATRIX3* sRGBMatrix, _QELZMATRIX3* adobeMatrix) const;
    // The matrix of the colour space chosen in the camera (tag 55). 0 or a failure status.
    int16_t GetColorMatrixUserSelect(_QELZMATRIX3* matrix) const;
    // Tag 539; a count beyond the tag is refused. 0 or -1.
    int16_t GetColorMatrixList(uint32_t* count, QelZBuffer<QelZMatrix3>& list) const;
    int16_t GetS2AdobeFactor(QelZMatrix3* matrix) const;
    // Tag 541 for bodies 2 to 15; the fixed matrix for every other body.
    int16_t GetCCD2SFactor(QelZMatrix3* matrix) const;
    // The monochrome weights of a filter-effect code (0 to 8; the zero matrix otherwise).
    static int16_t GetFilterEffectMat(_KVR_KB_MODEL_NUMBER model, _KVR_FILTER_EFFECT effect, QelZMatrix3* matrix);

    // ---- Mode parameters and fine colour control ----
    // Tag 538; a tag shorter than its counts ask is refused. 0 or -1.
    int16_t GetModeParam(QelZBuffer<_KVR_MODEPRM_SET>* sets) const;
    // The matrix of the first set of the mode whose matrix index lies in the list. 0 or -1.
    static int16_t GetMatOfModePrmNo(const QelZBuffer<_KVR_MODEPRM_SET>& sets, _KVR_MODEPRM_NO modeNo,
                                     const QelZBuffer<QelZMatrix3>& matrices, QelZMatrix3* matrix,
                                     int32_t* index);
    // Tag 547: the colour pairs of set index; counts beyond the tag are refused. 0 or -1.
    int16_t GetFineColorControl(int32_t index, QelZBuffer<_QELZVECTOR3>* source,
                                QelZBuffer<_QELZVECTOR3>* destination) const;

    // ---- Tone tables ----
    static constexpr int32_t kToneEntries = 4096;
    // Tag 1026 into the caller's 4096 bytes. 0 or -1.
    int16_t GetToneTbl(uint8_t* table) const;
    // Tag 1027; count is written before the length is checked. 0 or -1.
    int16_t GetToneTblVivid(uint32_t* count, QelZBuffer<QelZBuffer<uint8_t> >& tables) const;
    // Tag 1028 (forms 4096 and 512); form receives the form of the last table decoded. 0 when
    // the last record decodes; -1 otherwise, and for run lengths past 4096 or a payload larger
    // than its table.
    int16_t GetCompressToneTbl(int32_t* form, QelZBuffer<QelZBuffer<uint8_t> >& tables) const;
    // Tag 1030; size receives the byte size of the last table decoded. As above.
    int16_t GetShadowCorrectFactTbl(int32_t* size, QelZBuffer<QelZBuffer<uint8_t> >& tables) const;

    // ---- Lens records ----
    // Tag 63; kind 0, id 0 and converter -1 without it. Always 0.
    int16_t Get35mmLensInfo(_KVR_35MM_LENS_KIND* kind, uint16_t* id, _KVR_35MM_LENS_REAR_CONVERTER* rearConverter) const;
    // The table's name for the kind and id; -2 when there is none.
    static int16_t GetLensName(QelZString* name, const _KVR_35MM_LENS_KIND& kind, const uint16_t& id);
    // Bodies 11 to 15: 1, 0 or 2; -1 otherwise.
    int16_t GetLensSystemType(int32_t* type) const;
    // Tag 519 of 67, 90 or 91 bytes. 0 or -1.
    int16_t GetLensData(QelZBuffer<uint8_t>* data) const;
    // Tag 125 (three bytes); all -1 and -1 without it.
    int16_t GetLensCorrectSetting(_KVR_LENS_CS_DISTORTION* distortion, _KVR_LENS_CS_RB* ca,
                                  _KVR_LENS_CS_SHADING* shading) const;
    int16_t GetLensCorrectSetting4UI(uint8_t* distortionAvailable, _KVR_LENS_CS_DISTORTION* distortion,
                                     uint8_t* caAvailable, _KVR_LENS_CS_RB* ca) const;
    // Tag 555 of exactly 8 bytes. 0 or -1.
    int16_t GetOpticalAxisCenterPos(QelZBuffer<uint8_t>* data) const;
    // Tag 566 of 52 bytes or more, words in the note's byte order. 0 or -1.
    int16_t GetLensAberrationInfo(_KVR_LENS_ABERRATION_INFO* info) const;

    // ---- Lens correction curves ----
    // Distortion and chromatic-aberration curves (11 points over the half-diagonal) and the
    // optical centre as fractions of rect, from the aberration record or the lens-data block.
    // 0; -1 for null outputs or no usable lens data; -10101 when the sRGB matrix has no inverse.
    int16_t GetCameraLensInfo(const QelZRect& rect, QelZCnvPolyLine* distortion, QelZCnvPolyLine* ca1,
                              QelZCnvPolyLine* ca2, double* centerX, double* centerY) const;
    // y = a r^7 + b r^5 + c r^3 at r = scale x. 0, or -1 for a null curve or values that are
    // not finite (the curve is then unchanged).
    static int16_t GetDistFromCoeff(QelZCnvPolyLine* curve, double a, double b, double c, double scale);
    static int16_t GetCAFromCoeff(QelZCnvPolyLine* curve1, QelZCnvPolyLine* curve2, double d1, double d2,
                                  double d3, double d4, double d5, double d6, double scale,
                                  const QelZMatrix3& matrix);
    // The optical centre offset (x, y, turned by angle degrees) as fractions of rect. 0, or -1
    // for a null output, an empty rectangle or a radius of 0 (outputs unchanged).
    static int16_t CalcLensCenterFact(double* centerX, double* centerY, double x, double y, double angle,
                                      double radius, const QelZRect& rect);

    // ---- Zandrel block ----
    // An UNDEFINED tag of 7792 bytes with "Zandrel" at 7424. 0, or -1 (record untouched).
    static int16_t GetZandrelMakerNote(const QelZTiffExifTag& tag, _ZANDREL_MAKERNOTE* record);

    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetOwnTagDumpStringTbl();

protected:
    QelZBuffer<uint8_t> m_ScreennailJPEG;
    _QELZRECT m_ScreennailImageRect;
    _QELZRECT m_ScreennailValidRect;
};
