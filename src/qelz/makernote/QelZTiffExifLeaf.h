// The reader of Leaf MOS raw files: a TIFF file whose IFD 0 holds the raw image as one tile and,
// in tag 34310, the digital back's private data, a tree of named parameter records ("PKTS" in
// big-endian files, "STKP" in little-endian ones; name field of 40 bytes, signed data size,
// data). The reader takes the back type (camera id), sensor rotation, image rotation angle,
// sensor rectangles, camera type text and the positions of the preview JPEG and camera profiles
// from the tree, merges the file's XMP packet into the model and fills Make and Model when the
// file lacks them.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZString.h"

class QelZTiffExifLeaf : public QelZTiffExifWithMakerNote {
public:
    typedef int32_t CAMERA_ID;
    static constexpr uint16_t kPrivateTag = 34310;
    // Nested blocks are followed this deep; a deeper one is refused.
    static constexpr int32_t kMaxDepth = 16;
    static constexpr int32_t kRecordHeaderBytes = 52;

    QelZTiffExifLeaf();
    explicit QelZTiffExifLeaf(const QelZTiffExif& plain);
    QelZTiffExifLeaf(const QelZTiffExifLeaf& src);
    ~QelZTiffExifLeaf() override;

    // ---- Overrides ----
    QelZTiffExif* Dup() const override;
    // 160.
    int32_t GetObjectType() const override;
    // The plain model's read (its failure is the result); then, best effort, the record tree,
    // the raw valid rectangle, the XMP merge and the Make and Model fill. 0.
    int16_t Read(QelZStorage* s) override;
    // Exif ColorSpace 1: 1 (sRGB), 0xFFFF: 2 (Adobe RGB); else -1.
    int32_t GetColorSpace4Develop() const override;
    // The base dump, then the record tree and the XMP packet's dump.
    int16_t Dump(DumpPutsFunc puts, void* context) const override;
    // "LEAF" and a zero byte (at least 7 bytes): 7; else -1.
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    int32_t GetMakerNoteHeaderBytes() const override;
    // "LEAF" and three zero bytes.
    int16_t MakeMakerNoteHeader(void* out) const override;

    // ---- Own virtual operations ----
    virtual QelZTiffExifLeaf& operator=(const QelZTiffExifLeaf& src);
    using QelZTiffExifWithMakerNote::operator=;
    // IFD 0's ImageWidth and ImageLength; -1 without IFD 0.
    virtual int32_t GetRawImageWidth() const;
    virtual int32_t GetRawImageHeight() const;
    // IFD 0's TileOffsets and TileByteCounts when each has exactly one value; -1.
    virtual int32_t GetRawImageOffset() const;
    virtual _QELZRECT GetRawValidRect() const;
    virtual int32_t GetRawImageByteCounts() const;
    // 1.0 for both; 0.
    virtual int16_t GetWhiteBalance(double* red, double* blue) const;
    virtual int32_t GetJpegImageOffset() const;
    virtual int32_t GetJpegImageSize() const;
    virtual CAMERA_ID GetCameraID() const;

    // The back's model name by camera id; empty for ids outside 0 to 17.
    static const char* GetModelName(CAMERA_ID id);
    // The decimal numbers of a zero-terminated value, one per line: their count (0 when size is
    // not positive or the last byte is not zero).
    static int32_t Str2INT32SList(const uint8_t* text, int32_t size, QelZListTemplate<int32_t>* list);
    // The value text for the dump (line feeds as ','): true when the text ends within the data,
    // only zeros follow and every character is printable or a line feed.
    static bool MakeParamStr(QelZString* text, const uint8_t* data, int32_t size);

    // Read by the raw input.
    int32_t m_lSensorRotation;
    int32_t m_lImageRotationAngle;

    // Test access.
    int32_t GetCameraProfilePos() const { return m_lCameraProfilePos; }
    int32_t GetCameraProfileSize() const { return m_lCameraProfileSize; }
    int32_t GetICCProfilePos() const { return m_lICCProfilePos; }
    int32_t GetICCProfileSize() const { return m_lICCProfileSize; }
    const int32_t* GetCCDRect() const { return m_lCCDRect; }
    const int32_t* GetCCDValidRect() const { return m_lCCDValidRect; }
    QelZString GetCameraType() const { return m_strCameraType; }

private:
    void InitInternal();
    void CopyInternal(const QelZTiffExifLeaf& src);
    // Walks the records of a nested block; -1 for a block deeper than kMaxDepth.
    int16_t ReadSubBlock(const uint8_t* data, int32_t size, int32_t depth);
    int16_t ReadRecord(const uint8_t* record, int32_t n, const uint8_t* all, int32_t position, int32_t depth);
    int16_t CheckParameter(const char* name, const uint8_t* data, int32_t size);
    void DumpSubBlock(const uint8_t* data, int32_t size, int32_t base, int32_t depth, DumpPutsFunc puts,
                      void* context) const;
    // Ends a record's dump line with its value: a nested block (its records at offset base, one
    // level below depth), its text form, or nothing.
    void DumpValue(const uint8_t* value, int32_t n, int32_t base, int32_t depth, DumpPutsFunc puts,
                   void* context) const;
    void MergeXMP();
    uint32_t Signature() const;

    int32_t m_lCameraProfilePos;
    int32_t m_lCameraProfileSize;
    int32_t m_lJpegPos;
    int32_t m_lJpegSize;
    int32_t m_lICCProfilePos;
    int32_t m_lICCProfileSize;
    CAMERA_ID m_lCameraID;
    int32_t m_lCCDRect[4];
    int32_t m_lCCDValidRect[4];
    _QELZRECT m_RawValidRect;
    QelZString m_strCameraType;
    int64_t m_lTagValueOffset;  // working value of a walk: the private tag's value offset
};
