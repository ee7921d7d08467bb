// The reader of Olympus ORF raw files and of the Olympus notes in JPEG and TIFF files. The note
// comes in two forms: the short one ("OLYMP", a zero byte, the version byte and a zero byte; the
// directory at byte 8, offsets from the TIFF header) and the long one ("OLYMPUS", a zero byte, the
// byte order, the version byte at byte 10; the directory at byte 12, offsets from the note's first
// byte). Four sub-directories (ApplicationMode, CameraMode, Hardware and ImageProcessor) hang off
// the note's tags 0x2030, 0x2020, 0x2010 and 0x2040. Reading a note installs the camera's tone
// curve and colour matrix into the model's colour profile.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/runtime/QelZBuffer.h"

class QelZCnvPolyLine;
class QelZString;
struct _QELZMATRIX3;
struct _QELZVECTOR2;

class QelZTiffExifOlympus : public QelZTiffExifWithMakerNote {
public:
    static constexpr int32_t kPreCheckBytes = 512;
    static constexpr int32_t kHeaderBytes = 8;
    static constexpr int32_t kToneEntries = 1024;
    static constexpr int32_t kToneMaximum = 65535;

    QelZTiffExifOlympus();
    explicit QelZTiffExifOlympus(const QelZTiffExif& plain);
    QelZTiffExifOlympus(const QelZTiffExifOlympus& src);
    ~QelZTiffExifOlympus() override;

    // ---- Overrides ----
    // The model's and the note's ranges, then the four sub-directories.
    int16_t MakeDumpMapping(QelZMapAnalize* map) const override;
    QelZTiffExif* Dup() const override;
    // 20.
    int32_t GetObjectType() const override;
    // The model and the note; -1 when no Olympus note was found. Then the sub-directories, tone
    // curve and colour matrix.
    int16_t Read(QelZStorage* s) override;
    // The hook layer's two-pass write. The note is written in the short form, whose offsets count
    // from the TIFF header, whatever form was read: the origin follows the form written.
    int16_t Write(QelZStorage* s) override;
    using QelZTiffExifWithMakerNote::Write;
    // The lens of the Hardware directory; with withMaker, "<OLYMPUS>" in front.
    int16_t GetLensName(QelZString* text, uint8_t withMaker) const override;
    // Exif ColorSpace 1: 1, 0xFFFF: 2, else -1.
    int32_t GetColorSpace4Develop() const override;
    // The model's and the note's dump, then the four sub-directories.
    int16_t Dump(DumpPutsFunc puts, void* context) const override;
    // 8 for the short form, 12 for the long form (which needs the version byte at byte 10, so at
    // least 11 bytes); -1 otherwise. Remembers the form and the version.
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    int32_t GetMakerNoteHeaderBytes() const override;
    // Always the short form: "OLYMP", 0, the version, 0.
    int16_t MakeMakerNoteHeader(void* out) const override;
    // Long form: the note's first byte; otherwise the TIFF header.
    int32_t GetMakerNoteDefineOrigin(int32_t tiffHeaderPos, int32_t valueOffset) const override;
    int16_t SetMakerNoteTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table) override;
    const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetMakerNoteTagDumpStringTbl() const override;
    // The base pre-read; the form judged from Exif IFD 0's note when still unknown; then the
    // sub-directories, tone curve and colour matrix.
    int16_t PreReadMakerNote(QelZStorage* s, uint8_t bigEndian, int32_t origin, uint8_t skipBadEntries,
                             int32_t valueOffsetAdjustment, uint8_t readValues) override;

    // ---- Own operations ----
    virtual QelZTiffExifOlympus& operator=(const QelZTiffExifOlympus& src);
    using QelZTiffExifWithMakerNote::operator=;
    virtual uint8_t GetMakerNoteVersion() const;
    // Note tag 0x0100 (UNDEFINED).
    virtual int16_t GetThumbnail(QelZBuffer<uint8_t>* bytes) const;
    // Note tag 0x0200, LONG with at least 3 values; each output may be null.
    virtual int16_t GetSpecialFunction(uint32_t* a, uint32_t* b, uint32_t* c) const;
    // Note tag 0x0202, SHORT; the output may be null.
    virtual int16_t GetMacroMode(uint16_t* mode) const;
    // Note tag 0x0205, RATIONAL; each output may be null.
    virtual int16_t GetAngleOfView(uint32_t* numerator, uint32_t* denominator) const;
    // Note tag 0x0209 (UNDEFINED) up to its first zero byte.
    virtual int16_t GetCameraID(QelZString* text) const;
    // Note tag 0x100B, SHORT; the output may be null.
    virtual int16_t GetFocus_Mode(uint16_t* mode) const;
    // Short form: WBR and WBB (0x1017, 0x1018); long form: the camera gains. Unit gains and the
    // failing status otherwise.
    virtual int16_t GetWhiteBalance(double* red, double* blue) const;
    // Note tag 0x1011 (9 signed values / 256, reversed into the profile's blue-first order);
    // the identity without it. 0.
    virtual int16_t GetColorMatrix(_QELZMATRIX3* matrix) const;
    // Four optical-black levels from note tag 0x1012 or ImageProcessor 0x0600; zeros. 0.
    virtual int16_t GetOBCorrect(uint16_t levels[4]) const;
    // Note tag 0x1029 (SHORT); 1 when absent. 0.
    virtual int16_t GetToneMode(int32_t* mode) const;
    // Note tag 0x0206 (six SSHORT values) as two sets of three points at x 0.6, 0.9 and 1.0;
    // both counts 0 without it. Any pointer may be null; the point arrays hold 3 points. 0.
    virtual int16_t GetDistortion(_QELZVECTOR2* points1, int32_t* count1, _QELZVECTOR2* points2,
                                  int32_t* count2) const;
    // The first set in macro mode, else the second, as a sorted curve (empty without points).
    virtual int16_t GetDistortion(QelZCnvPolyLine* curve) const;
    // Short form: note tags 0x102E / 0x102F; long form: ImageProcessor 0x0614 / 0x0615; -1.
    virtual int32_t GetOutputImageWidth() const;
    virtual int32_t GetOutputImageHeight() const;
    // Note tag 0x103F; -1.
    virtual int32_t GetNumOfField() const;
    // Note tag 0x102C, else ImageProcessor 0x0611; -1.
    virtual int32_t GetValidBitsPerPixel() const;
    // CameraMode 0x0101; -1.
    virtual int32_t GetScreennailJpegOffset() const;
    // ImageProcessor 0x0612 / 0x0613; -1.
    virtual int32_t GetOutputImageOffsetX() const;
    virtual int32_t GetOutputImageOffsetY() const;
    // ImageProcessor 0x0610 / 256, in the long form times the GainControl factor.
    virtual int16_t GetDigitalGain(double* gain) const;
    // ImageProcessor white-balance gains (SHORT, at least two values, each / 256).
    virtual int16_t Get5300KGain(double* red, double* blue) const;
    virtual int16_t Get6000KGain(double* red, double* blue) const;
    virtual int16_t Get7300KGain(double* red, double* blue) const;
    virtual int16_t Get3000KGain(double* red, double* blue) const;
    virtual int16_t GetCameraGain(double* red, double* blue) const;
    // The full ORF check on a fresh reader, the stream at the file's start: an Olympus file with
    // "OLYMPUS DIGITAL CAMERA" as its description, a camera type (short form) and strips whose
    // end (or, for two interlaced fields, its estimate) lies inside the stream.
    virtual int16_t IsValidORF(QelZStorage* s, int32_t* validLength);

    // Reads the sub-directories and installs the tone curve and colour matrix. 0.
    int16_t ReadOlympusInternalData(QelZStorage* s);
    // Note tag 0x0207, or in the long form the type of the Model; -1, or -2 for a model outside
    // the table.
    int16_t GetCameraTYPE(QelZString* text) const;
    // ImageProcessor 0x1502 (low three bits 3) and 0x150A (four FLOAT values).
    int16_t GetDistortionInfo(QelZBuffer<float>* coefficients) const;
    // ImageProcessor 0x0805, two SSHORT values.
    int16_t GetCharacteristics(QelZBuffer<int16_t>* values) const;

    // Note form: -1 not judged, 0 short, 1 long.
    int32_t GetMakerNoteForm() const noexcept { return m_nForm; }
    const QelZTiffExifIFD& GetApplicationModeIFD() const noexcept { return m_AppIFD; }
    const QelZTiffExifIFD& GetCameraModeIFD() const noexcept { return m_CameraIFD; }
    const QelZTiffExifIFD& GetHardwareIFD() const noexcept { return m_HardwareIFD; }
    const QelZTiffExifIFD& GetImageProcessorIFD() const noexcept { return m_ImageIFD; }

    // "IIRO" or "MMOR" in at least 512 bytes; "IIRS" with "OLYMPUS DIGITAL CAMERA" starting at 2
    // to 489. 0 or -1.
    static int16_t PreCheckORF(const QelZBuffer<uint8_t>& head);
    // 8 (short form) or 12 (long form) and the version byte; -1.
    static int32_t JudgeMakerNoteHeaderStatic(const void* bytes, int32_t length, uint8_t* version);
    // Tone curve index (taken as unsigned; 3 and above give curve 1): 1024 entries on 0..65535.
    static const uint16_t* GetToneTbl(int32_t* count, int32_t* maximum, int32_t index);
    // The lens name from a Hardware directory's focal lengths and APEX apertures.
    static int16_t GetLensName(QelZString* text, const QelZTiffExifIFD& hardware);
    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetTagStringTbl() noexcept;

private:
    void InitInternal();
    void CopyMembers(const QelZTiffExifOlympus& src);
    int16_t ImageGain(uint16_t tag, double* red, double* blue) const;
    int32_t SubSingle(const QelZTiffExifIFD& ifd, uint16_t tag) const;

    uint8_t m_nVersion;
    QelZTiffExifIFD m_AppIFD;
    QelZTiffExifIFD m_CameraIFD;
    QelZTiffExifIFD m_HardwareIFD;
    QelZTiffExifIFD m_ImageIFD;
    int32_t m_nForm;
};
