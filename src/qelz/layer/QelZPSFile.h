// Reader of Photoshop files (version 1): the header, the colour-mode data and the layer and mask
// section (both passed over), the image resources (kept), and for every channel and row of the
// merged image the file position and stored size of that row. Rows are read on demand, raw or
// PackBits-decoded; the pixel data is never held whole in memory.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZPSImageResource.h"

class QelZStorage;

// The 26-byte file header as stored (big-endian fields).
struct QELZPHOTOSHOPFILEHEAD {
    uint8_t m_Signature[4];
    uint8_t m_Version[2];
    uint8_t m_Reserved[6];
    uint8_t m_Channels[2];
    uint8_t m_Rows[4];
    uint8_t m_Columns[4];
    uint8_t m_Depth[2];
    uint8_t m_Mode[2];
};
static_assert(sizeof(QELZPHOTOSHOPFILEHEAD) == 26, "the header record is 26 bytes");

class QelZPSFileHead {
public:
    QelZPSFileHead() noexcept { Init(); }
    // From a stored record: its channels, sizes, depth and mode when its signature is "8BPS" and
    // its version 1; otherwise the version is 0 (invalid).
    explicit QelZPSFileHead(const QELZPHOTOSHOPFILEHEAD& record) noexcept;
    // "8BPS", version 1, everything else 0.
    void Init() noexcept;
    // Copies channels, sizes, depth and mode (not signature, version or reserved bytes).
    QelZPSFileHead& operator=(const QELZPHOTOSHOPFILEHEAD& record) noexcept;

    // True exactly when the signature is "8BPS" and the version 1.
    bool IsValid() const noexcept;
    // Reads 26 bytes: the stream's status, -1 for a short read, a wrong signature or version.
    int16_t Read(QelZStorage* storage);

    uint16_t Version() const noexcept;
    uint16_t NumberOfChannel() const noexcept;
    uint16_t Depth() const noexcept;
    uint16_t ColorMode() const noexcept;
    int32_t ImageHeight() const noexcept;
    int32_t ImageWidth() const noexcept;
    void SetVersion(uint16_t v) noexcept;
    void SetNumberOfChannel(uint16_t v) noexcept;
    void SetDepth(uint16_t v) noexcept;
    void SetColorMode(uint16_t v) noexcept;
    void SetImageHeight(int32_t v) noexcept;
    void SetImageWidth(int32_t v) noexcept;

    const QELZPHOTOSHOPFILEHEAD& Record() const noexcept { return m_Head; }

private:
    QELZPHOTOSHOPFILEHEAD m_Head;
};

// The colour-mode data: passed over.
class QelZPSColorModeData {
public:
    // Length 0: 0; negative: -1; else moves the stream past the section, the seek's status.
    int16_t Read(QelZStorage* storage, int32_t length);
};

// The start of the layer information: only examined, never kept.
class QelZPSLayerInfo {
public:
    // 0 when the layer-info length at the start exceeds size; 4 when it is 0 or below; else 6
    // (the layer count is read too).
    int32_t Read(const uint8_t* bytes, int32_t size);
};

// The layer and mask section: its first bytes are examined, the rest passed over.
class QelZPSLayerMaskInformation {
public:
    virtual ~QelZPSLayerMaskInformation();
    // Length 0: 0; negative: -1; else reads up to 6 bytes, examines them and moves the stream
    // past the section; the seek's status.
    int16_t Read(QelZStorage* storage, int32_t length);
};

// Where one stored row lies.
class QelZPSImageRowOffset {
public:
    // Both return offset + bytes, the position just after the row.
    int32_t SetTopOffset(int32_t offset) noexcept;
    int32_t SetRowBytes(int32_t bytes) noexcept;
    int32_t TopOffset() const noexcept { return m_nTopOffset; }
    int32_t RowBytes() const noexcept { return m_nRowBytes; }
    // The row's stored bytes in a new block (delete[]), or null when the seek or the read fails
    // or falls short.
    uint8_t* ReadRawData(QelZStorage* storage) const;

private:
    int32_t m_nTopOffset = 0;
    int32_t m_nRowBytes = 0;
};

// One channel's rows.
class QelZPSImageRowOffsetTable {
public:
    QelZPSImageRowOffsetTable() noexcept = default;
    ~QelZPSImageRowOffsetTable();
    QelZPSImageRowOffsetTable(const QelZPSImageRowOffsetTable&) = delete;
    QelZPSImageRowOffsetTable& operator=(const QelZPSImageRowOffsetTable&) = delete;
    // Replaces the entries by count zeroed ones (none below 1); false when memory runs out.
    bool SetRowSize(int32_t count);
    int32_t RowSize() const noexcept { return m_nRows; }
    // No range check: the caller stays within the count.
    QelZPSImageRowOffset& RowInfo(int32_t row) noexcept { return m_pRows[row]; }
    const QelZPSImageRowOffset& RowInfo(int32_t row) const noexcept { return m_pRows[row]; }
    QelZPSImageRowOffset& operator[](int32_t row) noexcept { return m_pRows[row]; }

private:
    int32_t m_nRows = 0;
    QelZPSImageRowOffset* m_pRows = nullptr;
};

class QelZPSFile {
public:
    // Limits of what Read accepts.
    static constexpr uint16_t kMaxChannels = 56;
    static constexpr int32_t kMaxSize = 30000;

    QelZPSFile();
    virtual ~QelZPSFile();
    QelZPSFile(const QelZPSFile&) = delete;
    QelZPSFile& operator=(const QelZPSFile&) = delete;

    // Reads a file from the stream's position (the start of the file). 0, the stream's status,
    // or -1 for a bad header, a depth other than 8 or 16, a size outside the limits, a section
    // running past the end, a compression other than 0 or 1, or image data the file cannot hold.
    int16_t Read(QelZStorage* storage);

    int32_t ImageWidth() const noexcept { return m_Head.ImageWidth(); }
    int32_t ImageHeight() const noexcept { return m_Head.ImageHeight(); }
    uint16_t NumberOfChannel() const noexcept { return m_Head.NumberOfChannel(); }
    uint16_t Depth() const noexcept { return m_Head.Depth(); }
    uint16_t ColorMode() const noexcept { return m_Head.ColorMode(); }
    int16_t Compression() const noexcept { return m_nCompression; }
    const QelZPSFileHead& Head() const noexcept { return m_Head; }
    QelZPSImageResource& ImageResource() noexcept { return m_Resource; }
    const QelZPSImageResource& ImageResource() const noexcept { return m_Resource; }
    // A new IPTC record from the image resources (the caller deletes it), or null.
    QelZIptcRecord* GetIptcRecord() const { return m_Resource.GetIptcRecord(); }
    // The entry of a row; null outside the tables.
    const QelZPSImageRowOffset* RowOffset(int32_t channel, int32_t row) const noexcept;

    // One row of one channel in a new block of width × depth / 8 bytes set into out (the caller
    // frees it with delete[]). -1 for a channel or row outside the image, no tables or an
    // unreadable row; else as ReadLineRaw or ReadLineRLE.
    int16_t ReadLine(QelZStorage* storage, int32_t channel, int32_t row, uint8_t*& out);
    // The row's stored bytes; on failure out is null and the stream's status or -1 returned.
    int16_t ReadLineRaw(QelZStorage* storage, int32_t channel, int32_t row, uint8_t*& out);
    // The row's PackBits bytes decoded into a zeroed row; on failure out is left as it was.
    int16_t ReadLineRLE(QelZStorage* storage, int32_t channel, int32_t row, uint8_t*& out);
    // PackBits decoding; never writes past size bytes of destination. Returns the bytes written.
    static int32_t UnpackBits(uint8_t* destination, int32_t size, const uint8_t* source,
                              int32_t sourceSize) noexcept;

    // Exact reads: the stream's status, or -1 when fewer bytes arrive.
    static int16_t ReadStorage(QelZStorage* storage, void* block, int32_t count);
    // A 32-bit big-endian length, -1 when it cannot be read (or does not fit 31 bits).
    static int32_t ReadFieldLength(QelZStorage* storage);
    // A 16-bit big-endian value as signed, -1 when it cannot be read.
    static int32_t ReadWord(QelZStorage* storage);

    // The steps of Read after the sections: the compression word and the row tables.
    int16_t ReadImageOffset(QelZStorage* storage);
    int16_t ReadRawImageOffset(QelZStorage* storage);
    int16_t ReadRLEImageOffset(QelZStorage* storage);
    bool makeOffsetTable();
    void purgeOffsetTable() noexcept;

private:
    int32_t RowStoredBytes() const noexcept;

    QelZPSFileHead m_Head;
    QelZPSColorModeData m_ColorModeData;
    QelZPSImageResource m_Resource;
    QelZPSLayerMaskInformation m_LayerMask;
    int16_t m_nCompression;
    QelZPSImageRowOffsetTable* m_pTables;
    int32_t m_nTables;
    int32_t m_nFileLength;
};
