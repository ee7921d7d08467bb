// The reader of Sigma X3F raw files. An X3F file is a container of sections, not a TIFF file: a
// 232-byte "FOVb" header (image size, rotation, white-balance label and ten development
// adjustments), then image sections (raw data, previews), a property list and a camera
// calibration section, found through a section directory whose offset is the container's last
// word. All numbers are little-endian and count from the container's first byte. The model is
// filled from the Exif data of the full-size preview JPEG, or from the camera-maker and
// camera-model properties without one; its maker note is a small "SIGMA" note.
//
// The calibration section holds a chain of "CMb" blocks (texts, property lists, matrices),
// scrambled by the camera in its kind-2 form. The descrambler sits behind a provider whose
// built-in answer is "not available": the block then stays empty and every calibration getter
// fails. The parsed calibration record fills lazily on the first getter that needs it.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/rawcodec/QelZPixelDefects.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZMatrixN.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZString.h"

// The header's values: sizes and rotation from their 16-bit fields, the label as stored and the
// ten adjustments (IEEE floats as stored, 0 when the header gives none).
struct _FOVbHeader {
    int32_t lImageColumn;
    int32_t lImageRows;
    int32_t lRotation;
    char szWhiteBalance[32];
    float fExposureAdjust;
    float fContrastAdjust;
    float fShadowAdjust;
    float fHighlightAdjust;
    float fSaturationAdjust;
    float fSharpnessAdjust;
    float fColorAdjustRed;
    float fColorAdjustGreen;
    float fColorAdjustBlue;
    float fX3FillLightAdjust;
};

// The shared header record.
class QelZTiffExifSigmaFOVb : public QelZObjContents, public _FOVbHeader {
public:
    static constexpr int32_t kHeaderBytes = 232;

    QelZTiffExifSigmaFOVb() noexcept;
    // Zero unless the buffer holds at least 232 bytes beginning "FOVb" with version 2 or 3; then
    // the sizes, rotation, label and the adjustments of the extended-data slots typed 1 to 10
    // (a later slot of a type overwrites an earlier one).
    explicit QelZTiffExifSigmaFOVb(const QelZBuffer<uint8_t>& header) noexcept;
    QelZTiffExifSigmaFOVb* Dup() const;
};

class QelZTiffExifSigma : public QelZTiffExifWithMakerNote {
public:
    static constexpr int32_t kHeaderBytes = QelZTiffExifSigmaFOVb::kHeaderBytes;
    // The directory search reads at most this far into a stream.
    static constexpr int32_t kScanLimit = 20 * 1024 * 1024;
    // The scan reads windows of this size, keeping the last kScanKeep bytes for the next one.
    static constexpr int32_t kScanWindow = 65536;
    static constexpr int32_t kScanKeep = 2048;

    // XORs the key stream that seed starts into count bytes in place; 0 on success, nonzero when
    // no key stream can be made.
    typedef int16_t (*CamfileDescrambleFunc)(uint32_t seed, uint8_t* bytes, int32_t count);
    // Installs the descrambler of kind-2 calibration blocks; null restores the built-in one,
    // which is not available (such a block then stays empty).
    static void SetCamfileDescrambler(CamfileDescrambleFunc descrambler);

    // One section of the directory. Fields from image type to data offset are -1, the section id
    // 0 and the version -1 until the section's header was read.
    struct QelZTiffExifSigmaEntry {
        int32_t lOffset;
        int32_t lLength;
        uint8_t Type[4];
        int32_t lImageType;  // calibration sections: the calibration kind
        int32_t lDataFormat;
        int32_t lColumns;
        int32_t lRows;
        int32_t lDataSize;
        int32_t lDataOffset;  // from the container's start
        uint8_t SectionID[4];
        int32_t lVersion;
    };
    struct QelZTiffExifSigmaPropertyElm {
        QelZString strName;
        QelZString strValue;
    };

    // The parsed calibration record. Read directly by the raw input after a getter parsed it.
    struct CamFileData {
        CamFileData() { Reset(); }
        void Reset();

        int32_t lRawSaturationLevel[3];
        int32_t lSaturationLevel[3];
        QelZBuffer<uint32_t> bufBadPixels;
        QelZPixelDefects Defects;
        QelZMatrixN SpatialGain_Sunlight[3];
        QelZMatrixN SpatialGain_Shade[3];
        QelZMatrixN SpatialGain_Overcast[3];
        QelZMatrixN SpatialGain_Incandescent[3];
        QelZMatrixN SpatialGain[3];
        double dSunlightWBGain[3];
        double dShadeWBGain[3];
        double dOvercastWBGain[3];
        double dIncandescentWBGain[3];
        double dFluorescentWBGain[3];
        double dFlashWBGain[3];
        double dCustomWBGain[3];
        double dTempGainFact[3];
        double dAutoWBGain[3];
        double dAutoRGBNeutral[3];
        double dCamToXYZ_Flash[3][3];
        double dCamToXYZ_Flash_Original[3][3];
        double dWBCorrection_Sunlight[3][3];
        double dWBCorrection_Shade[3][3];
        double dWBCorrection_Overcast[3][3];
        double dWBCorrection_Incandescent[3][3];
        double dWBCorrection_Fluorescent[3][3];
        double dWBCorrection_Flash[3][3];
        int32_t lKeepImageArea[4];    // left, top, right, bottom (exclusive)
        int32_t lActiveImageArea[4];  // left, top, right, bottom (exclusive)
        double dSensorTemperature;       // -1024.0 when not given
        double dSensorBoardTemperature;  // -1024.0 when not given
        double dCalTemperature;          // -1024.0 when not given
        bool bParsed;

        // Parses the block chain (every outcome marks the record parsed): 0; -1 for no bytes,
        // 12 or fewer, a text of more than 1022 characters, a matrix of more than 16 dimensions
        // or a block whose length, offsets, counts or sizes point outside it or the bytes; 1 when
        // the bytes (or a later block) do not begin "CMb".
        int16_t Init(const uint8_t* bytes, int32_t length);
        // Stores one matrix block (header: element type, dimension count, values offset, then
        // 12 bytes per dimension; values: the bytes from the values' start to the block's end)
        // when its name and shape are known; 0, or -1 for more than 16 dimensions or a header or
        // values outside the block.
        int16_t AnalizeCMbM(const char* name, const uint8_t* header, int32_t headerBytes, const uint8_t* values,
                            int32_t valueBytes, bool bigEndian);
        // A text block: at most 1022 characters (else -1).
        static int16_t AnalizeCMbT(const uint8_t* data, int32_t dataBytes);
        // A property block: its pairs lie inside the block (else -1); nothing is stored.
        static int16_t AnalizeCMbP(const uint8_t* block, int32_t blockBytes, int32_t dataOffset);
    };

    QelZTiffExifSigma();
    explicit QelZTiffExifSigma(const QelZTiffExif& plain);
    QelZTiffExifSigma(const QelZTiffExifSigma& src);
    ~QelZTiffExifSigma() override;

    // ---- Overrides ----
    // The model's ranges, then the header, directory and section headers.
    int16_t MakeDumpMapping(QelZMapAnalize* map) const override;
    QelZTiffExif* Dup() const override;
    // 150.
    int32_t GetObjectType() const override;
    // ReadInternal over the container from the stream's position to its end.
    int16_t Read(QelZStorage* s) override;
    // The contract's dump, then header, directory, properties and calibration blocks.
    int16_t Dump(DumpPutsFunc puts, void* context) const override;
    // "SIGMA" and a zero byte (at least 8 bytes): 8; else -1.
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    // 8.
    int32_t GetMakerNoteHeaderBytes() const override;
    // "SIGMA" and three zero bytes.
    int16_t MakeMakerNoteHeader(void* out) const override;
    QelZString GetSoftware(int32_t ifd) const override;

    // ---- Own virtual operations ----
    virtual QelZTiffExifSigma& operator=(const QelZTiffExifSigma& src);
    using QelZTiffExifWithMakerNote::operator=;
    // The full check on a fresh reader: Read4CheckX3F.
    virtual int16_t IsValidX3F(QelZStorage* s, int32_t* validLength);
    // The raw section's columns, rows; -1 without one.
    virtual int32_t GetRawImageWidth() const;
    virtual int32_t GetRawImageHeight() const;
    // Data offsets (from the container's start) of the thumbnail, JPEG preview and raw data.
    virtual int32_t GetThumbnailOffset() const;
    virtual int32_t GetJpegOffset() const;
    virtual int32_t GetRawOffset() const;
    virtual int32_t GetRawLength() const;
    virtual int32_t GetRawDataFormat() const;
    // The header record's column and row counts; -1 without one.
    virtual int32_t GetValidRawWidth() const;
    virtual int32_t GetValidRawHeight() const;
    // Reads the container from the stream's position to the absolute position end. Without
    // readHeader the header bytes and record must already be held (-1 otherwise). Statuses: -1
    // no header or no memory; -2 not "FOVb"; -3 directory length not 12 N + 12; -4 directory not
    // read or not "SECd"; -5 bad directory length; -6 directory offset not read; -7 end not
    // reachable; else the stream's, a section's or the model's status.
    virtual int16_t ReadInternal(QelZStorage* s, int32_t end, bool readHeader);

    // ---- Non-virtual operations ----
    // The quick check on a file's first bytes: -1 for 231 bytes or fewer, -2 without "FOVb", -3
    // for a header without columns, rows or a right-angle rotation (or of another version); 0.
    static int16_t PreCheckX3F(const QelZBuffer<uint8_t>& firstBytes);
    // Finds the directory by scanning the stream behind the header up to 20 MiB (a
    // "SECd" whose entries have known types and whose trailing offset points back at it), then
    // reads the container; the container's length through validLength. -1 when none is found.
    int16_t Read4CheckX3F(QelZStorage* s, int32_t* validLength);
    // The calibration section's entry, or null.
    const QelZTiffExifSigmaEntry* GetCamFileEntry() const;
    // The kind-2 calibration block, descrambled, into out: -1 without a calibration section,
    // for a block outside the stream or without a descrambler (out then empty); -2 for kind 4;
    // 0 with out unchanged for other kinds; else the stream's status or 0.
    int16_t DecodeCamfileData(QelZBuffer<uint8_t>* out, QelZStorage* s) const;
    // Format-30 raw data only (else -1, outputs untouched): the first three initial values, the
    // plane offsets (R at the data offset, G and B behind the previous plane rounded up to 16)
    // and the plane lengths.
    int16_t GetInitialValue(uint16_t* r, uint16_t* g, uint16_t* b) const;
    int16_t GetRGBOffset(int32_t* r, int32_t* g, int32_t* b) const;
    int16_t GetRGBDataLength(int32_t* r, int32_t* g, int32_t* b) const;
    QelZString GetCameraSerial() const;

    // Calibration getters (the first one parses the block). Temperatures: 0 with the value;
    // -1 without bytes, after a parse that did not give the value; else the parse's status.
    int16_t GetCalTemp(double* out) const;
    int16_t GetSensorTemp(double* out) const;
    int16_t GetSensorBoardTemp(double* out) const;
    // The three planes of a light's spatial gain into out[0..2]: 0 once parsed, also for empty
    // planes on the parsing call; -1 afterwards for empty planes.
    int16_t GetSpatialGain(QelZMatrixN* out) const;
    int16_t GetSpatialGain_Sunlight(QelZMatrixN* out) const;
    int16_t GetSpatialGain_Shade(QelZMatrixN* out) const;
    int16_t GetSpatialGain_Overcast(QelZMatrixN* out) const;
    int16_t GetSpatialGain_Incandescent(QelZMatrixN* out) const;
    // The three levels (any output may be null); -1 without bytes, on a failed parse or when the
    // block was absent.
    int16_t GetSaturationLevel(int32_t* a, int32_t* b, int32_t* c) const;
    int16_t GetRawSaturationLevel(int32_t* a, int32_t* b, int32_t* c) const;
    // The bad pixels registered into a defect map over the raw section's size (built on first
    // use), copied into out when given.
    int16_t GetBadPixels(QelZPixelDefects* out) const;
    // The value text of key in the property block named blockName, pointing into bytes; null.
    static const char* GetCamfileParam(const QelZBuffer<uint8_t>& bytes, const char* blockName, const char* key);
    // The 32-bit values and dimension sizes of the first matrix block named name: 0 (also when
    // there is none, nothing appended); -1 for an element type other than 3 or values outside
    // the block.
    static int16_t GetCamfileMatrix(const QelZBuffer<uint8_t>& bytes, const char* name,
                                    QelZListTemplate<uint32_t>* values,
                                    QelZListTemplate<int32_t>* dims);

    // Read by the raw input.
    int32_t m_lModelID;  // 1 RA10, 2 VA14, 3 x530, 4 RO1, 5 VU2, 7 ZO1Z; -1
    int32_t m_lWBType;   // 0 Auto ... 7 Custom; -1
    int32_t m_lCamFileLength;
    uint16_t m_usCamFileInitialValue;
    mutable CamFileData m_CamFileData;

    // Test and dump access.
    int32_t GetEntryCount() const { return m_listEntry.GetNum(); }
    const QelZTiffExifSigmaEntry* GetEntry(int32_t i) const { return m_listEntry.Get(i); }
    int32_t GetPropertyCount() const { return m_listProperty.GetNum(); }
    const QelZTiffExifSigmaPropertyElm* GetProperty(int32_t i) const { return m_listProperty.Get(i); }
    const QelZTiffExifSigmaFOVb* GetFOVbHeader() const { return m_FOVbHeader.Get(); }
    const QelZBuffer<uint8_t>& GetCamFileBytes() const { return m_bufCamFile; }
    int32_t GetDirOffset() const { return m_lDirOffset; }
    int32_t GetDirLength() const { return m_lDirLength; }

private:
    using EntryList = QelZListTemplate<QelZTiffExifSigmaEntry>;
    using PropertyList = QelZListTemplate<QelZTiffExifSigmaPropertyElm>;

    void InitInternal();
    void CopyMembers(const QelZTiffExifSigma& src);
    const QelZTiffExifSigmaEntry* EntryAt(int32_t index) const { return index < 0 ? nullptr : m_listEntry.Get(index); }
    int16_t ReadProperties(QelZStorage* s, QelZTiffExifSigmaEntry* e);
    int16_t ReadCamfileHeader(QelZStorage* s, QelZTiffExifSigmaEntry* e);
    int16_t ReadImageHeader(QelZStorage* s, QelZTiffExifSigmaEntry* e, int32_t index, bool ima2);
    // The parse on first use: 0 when the record may be read; else -1 or the parse's status.
    int16_t ParseOnce(bool* parsedNow) const;
    int16_t TempGetter(const double& field, double* out) const;
    int16_t GainGetter(const QelZMatrixN (&planes)[3], QelZMatrixN* out) const;
    int16_t LevelGetter(const int32_t (&levels)[3], int32_t* a, int32_t* b, int32_t* c) const;

    QelZBuffer<uint8_t> m_bufHeader;
    QelZObjContainer<QelZTiffExifSigmaFOVb> m_FOVbHeader;
    EntryList m_listEntry;
    PropertyList m_listProperty;
    QelZBuffer<uint8_t> m_bufCamFile;
    int32_t m_lCamFileIndex;
    int32_t m_lPropertyIndex;
    int32_t m_lJpegIndex;
    int32_t m_lRawIndex;
    int32_t m_lThumbnailIndex;
    QelZString m_strCameraSerial;
    uint16_t m_usInitialValue[4];
    QelZBuffer<uint16_t> m_bufHuffmanTable;
    int32_t m_lCompressedSize[3];
    QelZBuffer<uint16_t> m_bufCamFileHuffmanTable;
    int32_t m_lDirPointerPos;
    int32_t m_lDirOffset;
    int32_t m_lDirLength;
    int32_t m_lContainerStart;  // stream position of the container's first byte
};
