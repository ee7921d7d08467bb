// QelEISInputBayerKVR: the raw input node for the Korvan firm's KVR files (object type 2010): a
// big-endian TIFF whose maker note the firm's reader QelZTiffExifKorvan reads. The one Bayer
// plane lies in the strips of the first directory in one of three layouts: 16-bit big-endian
// samples (Compression 1), packed 12-bit samples (32773: two samples in three bytes), or the
// firm's Huffman difference coding (any other value; one strip, decoded from its top by the
// lossless decoder's Korvan mode with the note's code table). Lines are 16-bit samples, rescaled
// through the white-level table when the note records a white level.
//
// The class also holds what the rest of the system takes from the firm's notes without an open
// node: the white-balance presets, lens and shading data copied into a raw-info record (also for
// the firm's DNG files), the high- and low-key tone tables with their curves and the contrast
// factors, and the colour matrices and tone curve the camera applied to its own JPEG and TIFF
// files.
//
// Which of the firm's bodies form the groups these operations distinguish (active rectangles,
// the early and newest white-balance groups, the firmware recognised by its text, bodies whose
// camera name is replaced) is product data behind SetBodyTables; the built-in tables are empty,
// so every body then takes the default cases.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qelz/colour/QelZWBCalc.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/runtime/QelZBuffer.h"

class QelBHJLossLessDecoder;
class QelERawInfo;
class QelZCnvPolyLine;
class QelZMatrix3;

class QelEISInputBayerKVR : public QelEISInputBayerBase {
public:
    static constexpr _OBJECT_TYPE kObjectType = 2010;
    static constexpr int32_t kToneEntries = 4096;
    static constexpr int32_t kKeyCurvePoints = 4087;

    // ---- Product tables of the firm's bodies ----
    // A side of an active rectangle: a pixel position (0 or more) or one of these.
    static constexpr int32_t kImageSide = -1;         // the image rectangle's side
    static constexpr int32_t kImageBottomLess4 = -2;  // the image's bottom less 4 lines
    struct ActiveRectRow {
        _KVR_KB_MODEL_NUMBER body;
        int32_t left, top, right, bottom;
    };
    struct CameraNameRow {
        _KVR_KB_MODEL_NUMBER body;
        const char* name;
    };
    struct BodyTables {
        const ActiveRectRow* activeRects = nullptr;  // at most 9 rows
        int32_t activeRectCount = 0;
        // Bodies 1 to earlyGroupEnd - 1 keep their presets in application mode (0: none).
        int32_t earlyGroupEnd = 0;
        // Bodies from newestGroupFrom on take the preset target and gain lists (0: none).
        int32_t newestGroupFrom = 0;
        // The Exif Software text of the early firmware whose presets come from analog gains
        // (null or empty: none).
        const char* earlyFirmwareText = nullptr;
        const CameraNameRow* cameraNames = nullptr;  // at most 2 rows
        int32_t cameraNameCount = 0;
        // The four-character model designation of body 18 in the firm's DNG files (null or
        // empty: its camera name is not replaced).
        const char* dngBody18Designation = nullptr;
    };
    // Installs the tables (not copied: they must outlive their use); null restores the built-in,
    // empty tables. Not for use while nodes open files on other threads.
    static void SetBodyTables(const BodyTables* tables);
    static const BodyTables& GetBodyTables();
    // The camera name of body 18 in the firm's DNG files ("KORVAN ", the designation, eight
    // blanks), or an empty text without a designation.
    static QelZString GetDNGBody18CameraName();

    // ---- Switches ----
    // A white level recorded by the camera rescales the samples through a table (set, the
    // default) or only lowers the maximum value (clear).
    static bool m_bValidWhiteLevelTag;

    QelEISInputBayerKVR();
    ~QelEISInputBayerKVR() override;

    static QelEISInputBayerKVR* Cast(QelEImageServer* node) noexcept;
    static const QelEISInputBayerKVR* Cast(const QelEImageServer* node) noexcept;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    _QELZRECT GetImageValidRect() const override { return m_rectValid; }
    _COLORADDRESS GetColorAddress() const override { return _COLORADDRESS(m_nColorAddress); }
    // Huffman data are decoded from the top for any part of them.
    bool IsOverheadPartialGet() const override { return !CanFastResponsePartialGet(); }
    bool CanFastResponsePartialGet() const { return m_nCompression == 1 || m_nCompression == 32773; }
    // The base's read set-up, then the Huffman line decoder for coded data: -5 with a decoder
    // held, -4 after a decoder failure of this node, -3 unless the data are one strip, the seek
    // status, -1 when the decoder cannot be prepared (the failure is latched until the node is
    // opened again). Any failure ends the read again.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    int16_t CloseSequentialRead() override;
    QelEImageServerInput* NewMySelf() const override;
    // The bytes of an embedded JPEG: kind bits tried in the order 0x1000 (the third directory's
    // JPEG), 0x100 (the note's preview), 1 (the second directory's JPEG). The read status, or
    // -1 when there is none or its bytes do not lie inside the stream.
    int16_t GetExtractedSubImage(QelZBuffer<uint8_t>* out, _SUBIMAGE_KIND kind) override;
    // The translation of the camera's own settings comes with the raw-read parameter layer;
    // until then the parameters stay unchanged. 0.
    int16_t ModifyIndivisualParam(QelBRawReadParam* param) override;

    // ---- Raw-info operations shared with the DNG input ----
    // The camera white balance and the presets of the note into raw. 0, or -1 for a null
    // argument or an unreadable body model.
    static int16_t SetWBPresetKVR2RawInfo(QelERawInfo* raw, const QelZTiffExifKorvan* note);
    // Distortion, magnification curves and optical centre of the lens data for rect. 0, or -1
    // for a null argument.
    static int16_t SetLensInfoRawInfo(QelERawInfo* raw, const QelZTiffExifKorvan* note, const _QELZRECT& rect);
    // The shading-correction tables, all of 4096 bytes or none. 0, or -1 for a null argument.
    static int16_t SetShadowCorrect2RawInfo(QelERawInfo* raw, const QelZTiffExifKorvan* note);

    // ---- Tone key tables ----
    // The high-key (P) and low-key (M) tables: 4096 entries on a 12-bit scale.
    static const uint16_t m_KeyTblP[kToneEntries];
    static const uint16_t m_KeyTblM[kToneEntries];
    // The reversal-film tone tables: 4096 8-bit output levels.
    static const uint8_t m_ToneTbl4Reversalfilm100[kToneEntries];
    static const uint8_t m_ToneTbl4Reversalfilm200[kToneEntries];
    // Builds the class's two key curves from the first count entries, once for the program's
    // life. 0; -1 for a count outside 2 to 4087 (nothing is built then).
    static int16_t InitKeyTbl(int32_t count);
    // The built curves (empty before InitKeyTbl); readers take them after InitKeyTbl returned.
    static const QelZCnvPolyLine& GetKeyTblMCnvPolyLine();
    static const QelZCnvPolyLine& GetKeyTblPCnvPolyLine();
    static bool IsValidKeyTbl();
    // 4087 points of each table into the curves. 0, or -1 when either is null.
    static int16_t GetKeyTblMP(QelZCnvPolyLine* lowKey, QelZCnvPolyLine* highKey);
    static double GetContrastFact(int32_t level);

    // ---- Camera JPEG and TIFF files ----
    // One built-in finishing-mode matrix: mode, bodies first to last, nine values x 256 row by
    // row. Every column sums to 256.
    struct ModeMatrixRow {
        int16_t mode;
        int16_t firstBody;
        int16_t lastBody;
        int16_t m[9];
    };
    static const ModeMatrixRow* GetModeMatrixTable(int32_t* count);
    // The colour matrices for sRGB and Adobe RGB output and the tone curve the camera applied,
    // from the note of a camera JPEG or TIFF. 0, or -1 (outputs untouched) for a null argument,
    // a body outside 1 to 15 or an unreadable finishing mode.
    static int16_t GetMatrixAndTone4JPEGTIFF(const QelZTiffExifKorvan* note, QelZMatrix3* sRGBMatrix,
                                             QelZMatrix3* adobeMatrix, QelZCnvPolyLine* toneCurve);

protected:
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                         _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                         QelEImageInfo* info) override;
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override;
    int16_t CloseInternal() override;

    QelZFileFormatChecker* ZizuvoroNewInstanceSelf() override;
    QelZString ZizuvoroGetFileExtSelf() const override;
    int32_t ZizuvoroGetPreCheckBytesSelf() const override { return QelZTiffExifKorvan::kPreCheckBytes; }
    bool ZizuvoroPreCheckSelf(const unsigned char* bytes) override;
    bool ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) override;

private:
    void ReleaseDecoder();
    int16_t ReadPacked(QelZStorage* storage, uint16_t* out, int32_t strip, int32_t rowInStrip, int32_t first,
                       int32_t count);

    _QELZRECT m_rectValid;
    int32_t m_nRowsPerStrip;
    QelZBuffer<uint32_t> m_StripOffsets;
    uint32_t m_nCompression;
    QelZBuffer<uint8_t> m_bufLine;
    uint32_t m_nColorAddress;
    _KVR_RAW_COMPTABLE m_CompTable;
    QelZBuffer<uint32_t> m_StripByteCounts;
    int32_t m_nImageWidth;
    int32_t m_nImageHeight;
    QelZWBCalc m_WBCalc;
    QelBHJLossLessDecoder* m_pDecoder;
    bool m_bDecoderOwned;
    bool m_bDecoderFailed;
    int32_t m_nLineCounter;
    bool m_bValidLevelTbl;
    QelZBuffer<uint16_t> m_LevelTbl;
};
