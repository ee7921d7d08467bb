// The reader of Fuji RAF raw files. A RAF file is a container, not a TIFF file: a fixed
// big-endian header (148 bytes in its extended "0201" form, else 108) points to a JPEG preview
// that carries the Exif data and the "FUJIFILM" maker note, to one or two blocks of camera
// parameters (raw size, image area, colour-filter layout, white-balance sets, exposure gain) and
// to the raw data. Later cameras put TIFF-like raw directories in front of their raw data (tag
// 0xF000 names the directory with the sensor geometry, optical black, colour gains and lens
// curves). The note's directory is little-endian whatever the file's byte order, its offsets
// counting from the note's first byte.
#pragma once

#include <cstdint>
#include <memory>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/runtime/QelZBuffer.h"

class QelZCnvPolyLine;
struct _QELZVECTOR2;

// One parameter block's values; fields of records the block lacks stay 0.
struct _QELZTIFFEXIFFUJI_PLAYBACK_PARAM {
    uint16_t rawHeight;
    uint16_t rawWidth;
    uint16_t areaLeft;
    uint16_t areaTop;
    uint16_t areaHeight;
    uint16_t areaWidth;
    uint8_t layoutCode[4];
    uint16_t wb2000[4];
    uint16_t wb2FF0[4];
    uint16_t wb2100[4];
    uint16_t wb2200[4];
    uint16_t wb2300[4];
    uint16_t wb2301[4];
    uint16_t wb2302[4];
    uint16_t wb2400[4];
    double exposureGain;
};

class QelZTiffExifFuji : public QelZTiffExifWithMakerNote {
public:
    static constexpr int32_t kPreCheckBytes = 16;
    static constexpr int32_t kHeaderBytes = 148;
    static constexpr int32_t kBasicHeaderBytes = 108;
    static constexpr int32_t kNoteHeaderBytes = 12;

    QelZTiffExifFuji();
    explicit QelZTiffExifFuji(const QelZTiffExif& plain);
    QelZTiffExifFuji(const QelZTiffExifFuji& src);
    ~QelZTiffExifFuji() override;

    // ---- Overrides ----
    // The header fields (when the header was read), then the note's ranges.
    int16_t MakeDumpMapping(QelZMapAnalize* map) const override;
    QelZTiffExif* Dup() const override;
    // 70.
    int32_t GetObjectType() const override;
    // The RAF container: header, parameter blocks, raw directories, then the JPEG preview's
    // Exif data and note. A failed read leaves the header getters answering "not read" (-1).
    int16_t Read(QelZStorage* s) override;
    // Interoperability index "R98" 1, "R03" 2; else Exif ColorSpace 1: 1, 0xFFFF: 2, else -1.
    int32_t GetColorSpace4Develop() const override;
    int16_t Dump(DumpPutsFunc puts, void* context) const override;
    // "FUJIFILM" and the little-endian offset of the directory at byte 8 (at least 12 bytes);
    // else -1. A positive offset is remembered as the header length.
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    // The remembered header length, at least the 12 bytes the header writer fills.
    int32_t GetMakerNoteHeaderBytes() const override;
    // "FUJIFILM" and the little-endian header length (the directory's offset), zero-filled up
    // to the header length.
    int16_t MakeMakerNoteHeader(void* out) const override;
    // The note is always little-endian, also when it is written into a big-endian file.
    int16_t MakeMakerNote(QelZBuffer<uint8_t>* out, int32_t base) override;
    // The note's first byte.
    int32_t GetMakerNoteDefineOrigin(int32_t tiffHeaderPos, int32_t valueOffset) const override;
    // 0: little-endian.
    uint8_t IsMakerNoteIndeanBig() const override;
    // Null installs the built-in table.
    int16_t SetMakerNoteTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table) override;
    const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetMakerNoteTagDumpStringTbl() const override;

    // ---- Own operations ----
    // The first value of a LONG (or IFD) tag of the raw directory, of the second raw directory;
    // 0 in every other case.
    virtual int32_t GetHS10HS11Long(uint16_t tag) const;
    virtual int32_t GetHS10HS11ExtLong(uint16_t tag) const;
    virtual QelZTiffExifFuji& operator=(const QelZTiffExifFuji& src);
    using QelZTiffExifWithMakerNote::operator=;
    // Header values as signed 32-bit numbers; -1 while the header is not read.
    virtual int32_t GetScreennailJpegOffset() const;
    virtual int32_t GetRawImageOffset() const;
    virtual int32_t GetRawImageLength() const;
    // The playback records (owned by the reader), or null.
    virtual const _QELZTIFFEXIFFUJI_PLAYBACK_PARAM* GetPlaybackParam() const;
    virtual const _QELZTIFFEXIFFUJI_PLAYBACK_PARAM* GetExtPlaybackParam() const;
    // 0 without the extended header.
    virtual int32_t GetCompressType() const;
    // -1 without the extended header.
    virtual int32_t GetExtRawImageOffset() const;
    virtual int32_t GetExtRawImageLength() const;
    // The camera table's number; -1 for a name outside it.
    virtual int32_t GetCameraID() const;
    // For cameras 0, 3 and 12: note tag 0x1402 (one SHORT) masked with 0x0301 as 0 to 4; -1.
    virtual int32_t GetDynamicRangeSetting() const;
    // Note tag 0x1403 (one SHORT); -1.
    virtual int32_t GetDynamicRangeSettingValue() const;
    // The full check on a fresh reader, the stream at the file's start: the file reads, its
    // Make begins "FUJIFILM" and the raw data (and the second raw image) end inside the stream.
    virtual int16_t IsValidRAF(QelZStorage* s, int32_t* validLength);
    virtual int32_t GetHS10HS11PixelsPerLine() const;
    virtual int32_t GetHS10HS11LinesPerFrame() const;
    virtual int32_t GetHS10HS11BitsPerPixel() const;
    virtual int32_t GetHS10HS11BytesPerPack() const;
    virtual int32_t GetHS10HS11PacksPerLine() const;
    virtual int32_t GetHS10HS11PackByteOrder() const;
    // Tag 0xF007 plus the raw image's offset; -1 stays -1 (as does a sum beyond 32 bits).
    virtual int32_t GetHS10HS11RawDataOffset() const;
    virtual int32_t GetHS10HS11ExtRawDataOffset() const;
    virtual int32_t GetHS10HS11RawDataBytes() const;
    virtual int32_t GetHS10HS11ExtRawDataBytes() const;
    // Tag 0xF009 (0 when missing) as the top-left colour 0 to 3; -1 for another value.
    virtual int16_t GetHS10HS11ColorID(QelZTiffExifTypeDefine::_TOPLEFTCOLOR* colour) const;
    // Tag 0xF00A, LONG with at least 4 values, all of them.
    virtual int16_t GetHS10HS11OpticalBlack(QelZBuffer<uint32_t>* levels) const;
    virtual int16_t GetHS10HS11ExtOpticalBlack(QelZBuffer<uint32_t>* levels) const;
    // Tag 0xF00B (SRATIONAL): value 0's numerator into *first (stored before the count test),
    // its denominator the point count n; points (value 1+i, value 1+n+i / 100).
    virtual int16_t GetHS10HS11LensDistortionRatio(QelZBuffer<_QELZVECTOR2>* points, int32_t* first) const;
    // Tag 0xF00C: two records of three levels and a kind; kind 0x11 sets a1, a2, kind 0x15 b1, b2
    // (second and third level over the first); a record whose first level is 0 sets nothing.
    virtual int16_t GetHS10HS11IndividualColorGain(double* a1, double* a2, double* b1, double* b2) const;
    // Tags 0xF00D and 0xF00E: value 1 / value 0 and value 2 / value 0 (-1 for a value 0 of 0);
    // two values leave the outputs as they are.
    virtual int16_t GetHS10HS11AutoColorGain(double* g1, double* g2) const;
    virtual int16_t GetHS10HS11CustomColorGain(double* g1, double* g2) const;
    // Tag 0xF00F: two curves sharing x (values 1+i), y values 1+n+i and 1+2n+i.
    virtual int16_t GetHS10HS11ChromaticAberrationRatio(QelZCnvPolyLine* first, QelZCnvPolyLine* second) const;
    // Tag 0xF010: points (value 1+i, value 1+n+i / 100) as a sorted curve.
    virtual int16_t GetHS10HS11LensRelativeIllumination(QelZCnvPolyLine* curve) const;

    // "FUJIFILMCCD-RAW " in the first 16 bytes: 0; else -1.
    static int16_t PreCheckRAF(const QelZBuffer<uint8_t>& head);
    // Parses one parameter block (big-endian record count, then records of tag, size, data)
    // into a zero-filled record. 0; -1 for a block too short for its count or records, or a
    // record whose tag needs more bytes than the record holds. An exposure record with a zero
    // divisor leaves the gain 0.
    static int16_t ReadPlayBackParam(_QELZTIFFEXIFFUJI_PLAYBACK_PARAM* record, const uint8_t* block,
                                     int32_t length);
    // CompatibleCode's 8 characters as a hexadecimal number; -1 while the header is not read or
    // for a character that is no hexadecimal digit.
    int32_t GetCompatibleCodeID() const;

    // The header copy (valid while IsHeaderRead()), the extended flag and the raw-directory flag.
    bool IsHeaderRead() const noexcept { return m_bHeader; }
    const uint8_t* GetHeaderBytes() const noexcept { return m_Header; }
    bool IsExtendedHeader() const noexcept { return m_bExtended; }
    bool IsRawIFDRead() const noexcept { return m_bRawIFD; }
    const QelZTiffExifIFD& GetRawIFD() const noexcept { return m_RawIFD; }
    const QelZTiffExifIFD& GetExtRawIFD() const noexcept { return m_ExtRawIFD; }
    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetTagStringTbl() noexcept;

private:
    void InitInternal();
    void CopyMembers(const QelZTiffExifFuji& src);
    int16_t ReadContainer(QelZStorage* s);
    int16_t ReadParamBlock(QelZStorage* s, uint32_t offset, uint32_t length,
                           std::unique_ptr<_QELZTIFFEXIFFUJI_PLAYBACK_PARAM>* out);
    int16_t ReadRawDirectory(QelZStorage* s, uint32_t rawOffset, QelZTiffExifIFD* out, uint8_t* rawHeader,
                             bool* big);
    uint32_t HeaderWord(int32_t at) const;
    const QelZTiffExifTag* RawTag(bool ext, uint16_t tag) const;
    int32_t RawLong(bool ext, uint16_t tag) const;
    int16_t RawCurve(uint16_t tag, int32_t curves, QelZBuffer<double>* x, QelZBuffer<double>* y,
                     int32_t* first) const;
    int16_t RawGainPair(uint16_t tag, double* g1, double* g2) const;

    bool m_bHeader;
    uint8_t m_Header[kHeaderBytes];
    int32_t m_nHeaderLength;
    std::unique_ptr<_QELZTIFFEXIFFUJI_PLAYBACK_PARAM> m_pPlayback;
    std::unique_ptr<_QELZTIFFEXIFFUJI_PLAYBACK_PARAM> m_pExtPlayback;
    bool m_bExtended;
    int32_t m_nCameraID;
    bool m_bRawIFD;
    uint8_t m_RawHeader[16];
    uint8_t m_nRawByteOrder;
    QelZTiffExifIFD m_RawIFD;
    QelZTiffExifIFD m_ExtRawIFD;
};
