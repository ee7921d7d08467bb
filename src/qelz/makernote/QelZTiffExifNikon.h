// The maker-note reader of Nikon cameras and the companion of the NEF raw input. A Nikon note is
// either a bare directory with offsets from the file's TIFF header, or "Nikon" followed by its
// own small TIFF header (10 bytes into the note) to which its offsets are relative. Besides the
// note the reader reads the note's sub-image directory (tag 0x11), fills in the Exif ISO speed,
// names the camera, tells the NEF input which raw layout a file uses and gives the Nikon sample
// decompressor its decode data (predictors, value curve and split value).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZString.h"

// What the Nikon sample decompressor needs from the note.
struct QelZTiffExifNikonDecodeData {
    uint32_t initialPredictor[4] = {0, 0, 0, 0};  // in the order stored
    QelZBuffer<uint16_t> curve;                   // empty when the file has none
    uint8_t valid = 0;                            // set when the predictors were read
    int32_t split = 0;                            // set only when the note stores it
};

class QelZTiffExifNikon : public QelZTiffExifWithMakerNote {
public:
    static constexpr uint16_t kVersionTag = 0x1;
    static constexpr uint16_t kISOTag = 0x2;
    static constexpr uint16_t kFileFormatTag = 0x4;
    static constexpr uint16_t kWBGainTag = 0xc;
    static constexpr uint16_t kSubImageTag = 0x11;
    static constexpr uint16_t kISO2Tag = 0x13;
    static constexpr uint16_t kSerialTag = 0x1d;
    static constexpr uint16_t kColorSpaceTag = 0x1e;
    static constexpr uint16_t kExtraISOTag = 0x25;
    static constexpr uint16_t kLensTypeTag = 0x83;
    static constexpr uint16_t kLensInfoTag = 0x84;
    static constexpr uint16_t kCurveTag = 0x8c;
    static constexpr uint16_t kColorModeTag = 0x8d;
    static constexpr uint16_t kRawFormatTag = 0x93;
    static constexpr uint16_t kDecodeTag = 0x96;
    static constexpr uint16_t kWBTableTag = 0x97;
    static constexpr uint16_t kShotCountTag = 0xa7;
    static constexpr uint16_t kNC4Tag = 0xe01;

    // The longest decode curve: 2^14 + 1 entries.
    static constexpr int32_t kMaxCurveEntries = 16385;

    // Deciphers the two enciphered white-balance values of the bodies with camera ids 3 and 7,
    // keyed by serial number and shot count. 0 with both results; nonzero when the scheme is
    // not available or cannot decipher.
    typedef int16_t (*D2XWBProvider)(uint32_t value1, uint32_t value2, int32_t serialNumber,
                                     int32_t shotCount, uint32_t* result1, uint32_t* result2);
    // Installs a provider for every reader (null restores the built-in one, whose answer is
    // "not available", -2); returns the one it replaces.
    static D2XWBProvider SetD2XWBProvider(D2XWBProvider provider);

    QelZTiffExifNikon();
    explicit QelZTiffExifNikon(const QelZTiffExif& plain);
    QelZTiffExifNikon(const QelZTiffExifNikon& src);
    ~QelZTiffExifNikon() override;

    // ---- Overrides ----
    int16_t MakeDumpMapping(QelZMapAnalize* map) const override;
    QelZTiffExif* Dup() const override;
    // 50.
    int32_t GetObjectType() const override;
    // The hook layer's read, then the sub-image directory and the ISO fill.
    int16_t Read(QelZStorage* s) override;
    // The note's directory, then the sub-image directory: a reader that the maker-note factory
    // attaches to a plain model finds its preview too.
    int16_t PreReadMakerNote(QelZStorage* s, uint8_t bigEndian, int32_t origin, uint8_t skipBadEntries,
                             int32_t valueOffsetAdjustment, uint8_t readValues) override;
    // From tags 0x83 and 0x84; "<NIKON>" in front when withMaker is set. -1 when no name was
    // made (the text is then unchanged).
    int16_t GetLensName(QelZString* name, uint8_t withMaker) const override;
    // The model's ISO speed, else the one coded in tag 0x25.
    int32_t GetExifISOSpeedRatings() const override;
    int32_t GetColorSpace4Develop() const override;
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    // The judged header length; 0 for a reader that never judged a note.
    int32_t GetMakerNoteHeaderBytes() const override;
    // The judged note's header bytes with their byte-order mark and directory offset set for
    // the note being written; zero bytes beyond what was judged.
    int16_t MakeMakerNoteHeader(void* out) const override;
    int32_t GetMakerNoteDefineOrigin(int32_t tiffHeaderPos, int32_t valueOffset) const override;
    int16_t SetMakerNoteTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table) override;

    // ---- Own operations ----
    virtual QelZTiffExifNikon& operator=(const QelZTiffExifNikon& src);
    using QelZTiffExifWithMakerNote::operator=;
    virtual const QelZTiffExifIFD* GetConstSubImageIFDPtr(int32_t* origin, int32_t index) const;
    virtual int16_t SearchSubImageTag(QelZTiffExifTag* tag, int32_t index, uint16_t number,
                                      int32_t* position) const;
    virtual int16_t SearchSubImageSingleValue(int32_t* value, int32_t index, uint16_t number) const;
    // Tag 0x1 (four characters) as a decimal number; -1.
    virtual int32_t GetMakerNoteVersion() const;
    virtual double GetDevelopGain() const;
    virtual int16_t GetOBCorrect(uint16_t four[4]) const;
    // 0 values set, 1 neutral values set, -1 camera not recognised; for the bodies with
    // enciphered values, the provider's status when it cannot decipher them.
    virtual int16_t GetWhiteBalance(double* red, double* blue, double* green) const;
    virtual int16_t GetColorMatrix(_QELZMATRIX3* matrix) const;
    virtual int16_t GetDecodeData(QelZTiffExifNikonDecodeData* data, int32_t bits) const;
    virtual int32_t GetSerialNumber() const;
    virtual int32_t GetShotCount() const;
    virtual int16_t CalcD2XWB(uint32_t value1, uint32_t value2, int32_t serialNumber,
                              int32_t shotCount, uint32_t* result1, uint32_t* result2) const;
    // By exact Model; -1 for any other.
    virtual int32_t GetCameraID() const;
    virtual int16_t IsValidNEF(QelZStorage* s, int32_t* validLength);

    int32_t GetRawImageSubIFDNo() const;
    int32_t GetRawFormatType() const;
    int32_t GetRawFormat(QelZTiffExifNikonDecodeData* data) const;
    double GetWBAdjust() const;
    int32_t GetExISOSpeedRatings() const;
    int16_t ConvertNEF2TiffExif();
    // Reads the sub-image directory that the note's tag 0x11 points at; false when the note has
    // no such tag or the stream cannot be positioned there.
    bool ReadSubImageIFD(QelZStorage* s);
    // The header length as last judged; -1 before any judgement.
    int32_t GetJudgedHeaderLength() const { return m_nHeaderLength; }

    static int16_t PreCheckNEF(const QelZBuffer<uint8_t>& head);
    static int32_t JudgeMakerNoteHeaderStatic(const void* bytes, int32_t length, uint8_t bigEndian);
    static int16_t GetLensName(QelZString* name, int32_t lensType,
                               const QelZBuffer<QelZTiffExifRational>& lens);

    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL s_TagStringTbl[];

protected:
    int32_t m_nHeaderLength;
    std::vector<uint8_t> m_HeaderBytes;  // the judged note's header
    QelZTiffExifIFD m_SubImageIFD;

private:
    static std::atomic<D2XWBProvider> s_D2XWBProvider;
};
