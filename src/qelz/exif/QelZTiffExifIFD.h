// One image file directory: an ordered list of tags with find, insert, replace and delete, typed
// getters for the tags image readers need, and the reader and writer of one directory in a byte
// stream. Offsets inside a directory count from a base, the stream position of the TIFF header.
//
// Order: inserting at position kSortedPosition (-2) puts a tag behind the last tag whose number
// is not greater, so a directory built that way is in ascending tag order with equal numbers in
// insertion order; Read inserts every entry that way. Explicit positions and SetTag can make a
// directory unsorted; the directory then falls back to linear scans.
#pragma once

#include <cstdint>
#include <deque>

#include "qelz/exif/QelZTiffExifBasicFunctions.h"
#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/exif/QelZTiffExifTypeDefine.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZListTemplate.h"

class QelZStorage;
class QelZString;
struct _QELZVECTOR2;
struct _QELZMATRIX3;
struct _QELZRECT;

class QelZTiffExifIFD final : public QelZTiffExifBasicFunctions {
public:
    static constexpr int32_t kSortedPosition = -2;  // InsertTag: in tag-number order
    static constexpr int32_t kAppendPosition = -1;  // InsertTag: at the end
    static constexpr int32_t kNoSizeLimit = 0x7FFFFFFF;
    static constexpr int32_t kMaxTags = 65535;

    QelZTiffExifIFD() noexcept;
    // Deep copies of the tags and the no-bind list; all positions and limits.
    QelZTiffExifIFD(const QelZTiffExifIFD& src);
    QelZTiffExifIFD& operator=(const QelZTiffExifIFD& src);
    ~QelZTiffExifIFD();

    // --- Tag list. Positions are 0-based; statuses 0 or -1 unless stated.
    uint16_t GetTagCount() const noexcept { return m_nTagCount; }
    // Copies the tag at pos into *out.
    int16_t GetTag(QelZTiffExifTag* out, int32_t pos) const noexcept;
    // Overwrites the tag at pos with a copy of src (number included).
    int16_t SetTag(const QelZTiffExifTag& src, int32_t pos) noexcept;
    // The first tag of the number; copied out and its position reported when the pointers are
    // given. -1 when absent.
    int16_t SearchTag(QelZTiffExifTag* out, uint16_t id, int32_t* pos = nullptr) const noexcept;
    // Inserts a copy whose m_nEntryIndex becomes entryIndex: pos kSortedPosition sorts it in,
    // kAppendPosition appends, 0..count inserts in front of the tag there. -1 for any other
    // position, a full directory or no memory.
    int16_t InsertTag(const QelZTiffExifTag& tag, int32_t pos, int32_t entryIndex) noexcept;
    // Inserts the tag sorted (entry index -1) unless a tag of its number exists; 0 both ways.
    int16_t InsertIfNoneTag(const QelZTiffExifTag& tag) noexcept;
    // Overwrites the first tag of the number in place (all members), else inserts it sorted with
    // entry index -1.
    int16_t InsertOrReplaceTag(const QelZTiffExifTag& tag) noexcept;
    // Tag 305 Software as ASCII text.
    int16_t InsertOrReplaceSoftware(const char* text) noexcept;
    int16_t DeleteTag(int32_t pos) noexcept;
    // Deletes the first tag of the number; 1 when there is none.
    int16_t SearchAndDeleteTag(uint16_t id) noexcept;
    // Removes every tag; positions and the no-bind list stay.
    int16_t DeleteTagAll() noexcept;

    // In-place access without copying: the stored tag (valid until it is deleted or replaced by
    // an assignment of the directory), or null.
    const QelZTiffExifTag* GetConstTagPtr(int32_t pos) const noexcept;
    QelZTiffExifTag* GetTagPtr(int32_t pos) noexcept;
    const QelZTiffExifTag* SearchConstTagPtr(uint16_t id, int32_t* pos = nullptr) const noexcept;

    // --- Single values (value 0 of the tag); markers when missing.
    int16_t SearchSingleValue(int32_t* out, uint16_t id) const noexcept;
    int16_t SearchSingleValue(double* out, uint16_t id) const noexcept;
    int32_t GetNewSubFileType() const noexcept;  // bit 0, or -1
    int32_t GetImageWidth() const noexcept;
    int32_t GetImageLength() const noexcept;
    int32_t GetBitsPerSample() const noexcept;
    int32_t GetCompression() const noexcept;
    int32_t GetPhotometricInterpretation() const noexcept;
    int32_t GetSamplesPerPixel() const noexcept;
    int32_t GetRowsPerStrip() const noexcept;
    int32_t GetResolutionUnit() const noexcept;
    int32_t GetTileWidth() const noexcept;
    int32_t GetTileLength() const noexcept;
    int32_t GetJpegInterchangeFormat() const noexcept;
    int32_t GetJpegInterchangeFormatLength() const noexcept;
    int32_t GetDNGCFALayout() const noexcept;
    int32_t GetDNGCalibrationIlluminant1() const noexcept;
    int32_t GetDNGCalibrationIlluminant2() const noexcept;
    double GetXResolution() const noexcept;
    double GetYResolution() const noexcept;

    // --- Arrays and records: the search status, then the tag getter's, or -1 for a count rule.
    int16_t GetStripOffsets(QelZBuffer<uint32_t>* out) const noexcept;
    int16_t GetStripByteCounts(QelZBuffer<uint32_t>* out) const noexcept;
    int16_t GetTileOffsets(QelZBuffer<uint32_t>* out) const noexcept;
    int16_t GetTileByteCounts(QelZBuffer<uint32_t>* out) const noexcept;
    int16_t GetMinSampleValue(QelZBuffer<uint16_t>* out) const noexcept;
    int16_t GetMaxSampleValue(QelZBuffer<uint16_t>* out) const noexcept;
    // LONG values as they are, or RATIONAL values as their truncated quotients (-1 for a zero
    // denominator).
    int16_t GetReferenceBlackWhite(QelZBuffer<uint32_t>* out) const noexcept;
    int16_t GetDNGLinearizationTable(QelZBuffer<uint16_t>* out) const noexcept;
    int16_t GetDNGWhiteLevel(QelZBuffer<uint32_t>* out) const noexcept;
    int16_t GetDNGBlackLevel(QelZBuffer<double>* out) const noexcept;
    int16_t GetDNGBlackLevelDeltaH(QelZBuffer<double>* out) const noexcept;
    int16_t GetDNGBlackLevelDeltaV(QelZBuffer<double>* out) const noexcept;
    int16_t GetDNGAnalogBalance(QelZBuffer<double>* out) const noexcept;
    int16_t GetDNGAsShotNeutral(QelZBuffer<double>* out) const noexcept;
    int16_t GetDNGBaselineExposure(double* out) const noexcept;
    int16_t GetDNGAsShotWhitexy(_QELZVECTOR2* out) const noexcept;
    int16_t GetDNGDefaultScale(double* h, double* v) const noexcept;
    int16_t GetDNGDefaultCropOrigin(int32_t* h, int32_t* v) const noexcept;
    int16_t GetDNGDefaultCropSize(int32_t* h, int32_t* v) const noexcept;
    int16_t GetDNGColorMatrix1(_QELZMATRIX3* out) const noexcept;
    int16_t GetDNGColorMatrix2(_QELZMATRIX3* out) const noexcept;
    int16_t GetDNGCameraCalibration1(_QELZMATRIX3* out) const noexcept;
    int16_t GetDNGCameraCalibration2(_QELZMATRIX3* out) const noexcept;
    // Values top, left, bottom, right stored as left, top, right, bottom.
    int16_t GetDNGActiveArea(_QELZRECT* out) const noexcept;
    // First output value 0 (rows), second value 1 (columns); either may be null.
    int16_t GetDNGBlackLevelRepeatDim(int32_t* rows, int32_t* cols) const noexcept;
    // First output value 1 (columns), second value 0 (rows).
    int16_t GetCFARepeatPatternDim(int32_t* cols, int32_t* rows) const noexcept;
    int16_t GetCFAPattern(QelZBuffer<uint8_t>* out) const noexcept;
    int16_t GetDNGCFAPlaneColor(QelZBuffer<uint8_t>* out) const noexcept;
    int16_t GetMake(QelZString* out) const;
    int16_t GetModel(QelZString* out) const;
    QelZString GetSoftware() const;
    QelZTiffExifTypeDefine::_TOPLEFTCOLOR GetCFATopLeftColor() const noexcept;

    // --- Orientation (tag 274) and DateTime (tag 306).
    // The value of tag 274, or -1.
    QelZTiffExifTypeDefine::_ORIENTATION GetOrientation() const noexcept;
    // Replaces tag 274 in its place by a SHORT tag of count 1: 0; 1 when there is none; -1
    // when the tag cannot be built.
    int16_t ReplaceOrientation(QelZTiffExifTypeDefine::_ORIENTATION o) noexcept;

    // --- Reading and writing one directory.
    // Reads the directory at the stream's current position (its entry count). The stream ends
    // at the 4-byte next-directory offset when the entries were read.
    int16_t Read(QelZStorage* s, uint8_t big, int32_t base, uint8_t skipBadEntries,
                 int32_t valueOffsetAdjust, uint8_t readValues, int32_t maxEntries);
    // Whether Read loads the tag's value.
    int16_t IsNeedBindMemory(const QelZTiffExifTag& tag) const noexcept;
    // Writes the directory at the stream's position; each tag records the absolute position of
    // its value. -1 for an empty directory.
    int16_t Write(QelZStorage* s, uint8_t big, int32_t base, uint8_t last, uint32_t nextAdjust);
    // The same into a new owned buffer.
    int16_t Write(QelZBuffer<uint8_t>* out, uint8_t big, int32_t base, uint8_t last,
                  uint32_t nextAdjust);
    // The bytes Write produces (6 for an empty directory, which Write refuses).
    int32_t CalcWriteBytes() const noexcept;
    // The offset from the base up to which the directory and its data reach.
    virtual int16_t GetValidDataLangth(int32_t* out) const;

    // Where Read found the directory (relative to the base), the base, and the entry count read
    // (-1 before any read).
    int32_t GetPosition() const noexcept { return m_nPosition; }
    int32_t GetBaseOffset() const noexcept { return m_nBaseOffset; }
    int32_t GetEntryCount() const noexcept { return m_nEntryCount; }

    // Tag numbers whose values Read leaves in the stream, and the byte size above which Read
    // leaves a value in the stream (kNoSizeLimit: none).
    QelZListTemplate<uint16_t> m_NoBindTagList;
    int32_t m_nNoBindSizeLimit;

private:
    int32_t FindSortedPosition(uint16_t id) const noexcept;
    int32_t FindFirst(uint16_t id) const noexcept;
    void UpdateSortedAround(int32_t pos) noexcept;
    int16_t GetMatrix(uint16_t id, _QELZMATRIX3* out) const noexcept;
    int16_t GetTwoDoubles(uint16_t id, double* a, double* b) const noexcept;
    int16_t GetTwoLongs(uint16_t id, int32_t* a, int32_t* b) const noexcept;
    int16_t GetTwoShorts(uint16_t id, int32_t* first, int32_t* second) const noexcept;
    int32_t SingleOr(uint16_t id, int32_t missing) const noexcept;
    void ClearTags() noexcept;

    uint16_t m_nTagCount;
    std::deque<QelZTiffExifTag*> m_TagList;  // owned
    bool m_bSorted;                          // m_TagList is known to be in ascending order
    int32_t m_nPosition;
    int32_t m_nBaseOffset;
    int32_t m_nEntryCount;
};
