// QelZCRW: the reader of Canon's CIFF container (the "HEAPCCDR" heap of CRW files).
//
// A CIFF file is a 14-byte-or-longer header ("II" or "MM", the 32-bit header length, "HEAPCCDR",
// a version) followed by the root heap, which runs to the end of the file. Every heap ends with a
// 32-bit offset (from the heap's start) of its record table; the table is a 16-bit count followed
// by 10-byte entries: a 16-bit record type, then either a 32-bit length and a 32-bit offset into
// the heap, or (storage bits 0x4000) eight bytes of data held in the entry itself. Bits 11 to 13
// of the type give the data kind; kinds 0x2800 and 0x3000 are nested heaps. All numbers follow
// the byte order of the header.
//
// Read walks every heap (nested heaps with a depth limit and a set of visited heaps), keeps the
// position and length of every record, and keeps the bytes of the records its getters answer
// from, so that the getters need no stream. Records are matched by their type without the
// storage bits; the first record of a type found (heaps in table order, depth first) is the one
// answered; later ones are kept for the dump only.
//
// A reader is a shared object held through QelZObjContainer holders; it is used by one thread at
// a time.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZSize.h"
#include "qelz/runtime/QelZString.h"

class QelZStorage;

// Record 0x5834: the camera model id and a second identification word.
struct _QELCIFF_CAMERA_INFO {
    uint32_t id;
    uint32_t second;
};

// Record 0x1810: the size and colour make-up of the image the camera recorded.
struct _QELCIFF_IMAGE_SPEC {
    uint32_t width;
    uint32_t height;
    float pixelAspect;
    int32_t rotation;  // degrees
    uint32_t componentBitDepth;
    uint32_t colorBitDepth;
    uint32_t colorBW;  // colour or monochrome
};

// Record 0x102a: values 1 to 32 of the record (index k is element k + 1).
struct _QELCIFF_EXPOSURE_INFO {
    uint16_t value[32];
};

// Record 0x102d: values 1 to 46 of the record (index k is element k + 1).
struct _QELCIFF_SHOT_INFO {
    uint16_t value[46];
};

// Record 0x5029: focal type, focal length and the two focal-plane sizes.
struct _QELCIFF_FOCAL_INFO {
    uint16_t value[4];
};

// Record 0x1031: values 1 to 16 of the record: sensor width and height (0, 1), the image area's
// left, top, right and bottom, inclusive (4 to 7), and the rest as stored.
struct _QELCIFF_CENSOR_INFO {
    uint16_t value[16];
};

// Record 0x1030: its first 74 16-bit words as stored.
struct _QELCIFF_CENSOR_INFO2 {
    uint16_t value[74];
};

// One white-balance entry: red, the two greens, blue.
struct _QELCIFF_WB_PARAM {
    uint16_t value[4];
};

// Record 0x32 of the first EOS body: its first 40 16-bit words as stored (the entry of light k
// is words 2 + 4k to 5 + 4k, the custom entry words 36 to 39).
struct _QELCIFF_D30_WB_TABLE {
    uint16_t value[40];
};

class QelZCRW : public QelZObjContents {
public:
    // Record types as the callers name them (compared without the storage bits 0xC000).
    static constexpr uint16_t kMakeModel = 0x080a;
    static constexpr uint16_t kCameraInfo = 0x5834;
    static constexpr uint16_t kImageSpec = 0x1810;
    static constexpr uint16_t kDateTime = 0x180e;
    static constexpr uint16_t kExposureInfo = 0x102a;
    static constexpr uint16_t kShotInfo = 0x102d;
    static constexpr uint16_t kFocalInfo = 0x5029;
    static constexpr uint16_t kColorSpace = 0x10b4;
    static constexpr uint16_t kGainBase = 0x10af;
    static constexpr uint16_t kWBParam = 0x10a9;
    static constexpr uint16_t kD30WBTable = 0x0032;
    static constexpr uint16_t kD30WBTable2 = 0x102c;
    static constexpr uint16_t kCensorInfo = 0x1031;
    static constexpr uint16_t kCensorInfo2 = 0x1030;
    static constexpr uint16_t kDecoderTable = 0x1835;
    static constexpr uint16_t kRawData = 0x2005;
    static constexpr uint16_t kScreennailJpeg = 0x2007;
    static constexpr uint16_t kThumbnailJpeg = 0x2008;

    // Nested heaps deeper than this are not entered (real files nest three deep).
    static constexpr int32_t kMaxDepth = 16;
    // At most this many records are kept, and this many table entries looked at, over all heaps.
    static constexpr int32_t kMaxRecords = 16384;
    static constexpr int32_t kMaxEntrySteps = 65536;
    // A record the getters answer from is kept only up to this length.
    static constexpr int32_t kMaxKeptRecordBytes = 1 << 20;

    // The camera that has no gain-base record but a gain base of 1024.
    static constexpr uint32_t kCameraGainBase1024 = 0x1668000;

    typedef void (*DumpPutsFunc)(const char* text, void* context);

    QelZCRW();
    QelZCRW(const QelZCRW& other);
    QelZCRW& operator=(const QelZCRW& other);
    ~QelZCRW() override;

    // Reads the container from the stream's current position, which is the file's first byte.
    // 0; -1 when the bytes are not a CIFF header or the root heap's table is unreadable; a
    // stream status when a read or positioning fails. A failed read leaves the reader empty.
    virtual int16_t Read(QelZStorage* stream);
    // A new reader with the same content, owned by the caller (to be adopted by a holder).
    virtual QelZCRW* Dup() const;
    // A text listing of the header and every record, one line at a time.
    virtual int16_t Dump(DumpPutsFunc print, void* context) const;

    // The full check: reads the container and requires a make beginning with "Canon" (any
    // case), the focal, exposure and camera records, an embedded JPEG record that starts with
    // FF D8 and ends with FF D9 (one trailing byte allowed), and no record lying outside its
    // heap. 0 and *validLength = the length of the container from its first byte; otherwise a
    // negative status and *validLength unchanged.
    virtual int16_t IsValidCRW(QelZStorage* stream, int32_t* validLength);

    // Make and model of record 0x080a; empty when absent.
    QelZString GetMake() const;
    QelZString GetModel() const;

    // Each getter: 0, or -1 (missing output, missing or short record) with its output unchanged.
    int16_t GetCameraInfo(_QELCIFF_CAMERA_INFO* info) const;
    int16_t GetImageSpec(_QELCIFF_IMAGE_SPEC* spec) const;
    // The raw sensor size (record 0x1031).
    int16_t GetImageSize(QelZSize* size) const;
    // Seconds, as the camera stored them.
    int16_t GetDateTime(uint32_t* seconds) const;
    // Zeroed, then at most 32 values after element 0 (the record needs one value at least).
    int16_t GetExposureInfo(_QELCIFF_EXPOSURE_INFO* info) const;
    // Zeroed, then at most 46 values after element 0 (the record needs more than 8 bytes).
    int16_t GetShotInfo(_QELCIFF_SHOT_INFO* info) const;
    int16_t GetFocalInfo(_QELCIFF_FOCAL_INFO* info) const;
    int16_t GetColorSpace(uint16_t* space) const;
    // Record 0x10af, or 1024 for the camera kCameraGainBase1024 without it.
    int16_t GetGainBase(int16_t* base) const;
    // The four-word entries after element 0 of record 0x10a9.
    int16_t GetWBParam(QelZBuffer<_QELCIFF_WB_PARAM>* list) const;
    int16_t GetD30WBTable(_QELCIFF_D30_WB_TABLE* table) const;
    // The four-word entries after element 0 of record 0x102c.
    int16_t GetD30WBTable2(QelZBuffer<_QELCIFF_WB_PARAM>* list) const;
    // The 16 values after element 0 of record 0x1031 (it needs 17).
    int16_t GetCensorInfo(_QELCIFF_CENSOR_INFO* info) const;
    int16_t GetCensorInfo2(_QELCIFF_CENSOR_INFO2* info) const;
    // Sensor width and height of record 0x1031; -1 when absent.
    int32_t GetRawImageWidth() const;
    int32_t GetRawImageHeight() const;
    // Stream positions of the raw data, thumbnail and screen-nail records; -1 when absent.
    int32_t GetRawImageOffset() const;
    int32_t GetThumbnailJpegOffset() const;
    int32_t GetScreennailJpegOffset() const;
    // The bytes of record 0x1835 as stored.
    int16_t GetDecorderTable(QelZBuffer<uint8_t>* table) const;

    // True when the header said "MM".
    bool IsBigEndian() const { return m_bBigEndian != 0; }
    // Records kept and records dropped because they lay outside their heap, had an unknown
    // storage kind or were nested too deep or twice.
    int32_t GetRecordCount() const { return int32_t(m_Records.size()); }
    int32_t GetBadRecordCount() const { return m_nBadRecords; }

private:
    struct Record {
        uint16_t type;    // as stored
        uint16_t depth;   // 0 for the root heap's records
        int32_t offset;   // stream position of the data
        int32_t length;   // data bytes
        int32_t kept;     // index into m_Kept, -1 when the bytes were not kept
    };

    void Clear();
    int16_t ReadHeap(QelZStorage* stream, int64_t start, int64_t length, int32_t depth,
                     std::set<int64_t>* visited);
    // The first record of the type (storage bits ignored), or null.
    const Record* Find(uint16_t type) const;
    // The kept bytes of the first record of the type, with their count; null when absent.
    const uint8_t* Data(uint16_t type, int32_t* length) const;
    uint16_t U16(const uint8_t* p) const;
    uint32_t U32(const uint8_t* p) const;
    int16_t GetEntryList(uint16_t type, QelZBuffer<_QELCIFF_WB_PARAM>* list) const;
    int32_t OffsetOf(uint16_t type) const;

    uint8_t m_bBigEndian;
    int32_t m_nStart;        // stream position of the header
    int32_t m_nHeaderLength;
    int32_t m_nLength;       // header and root heap
    int32_t m_nBadRecords;
    std::vector<Record> m_Records;
    std::vector<std::vector<uint8_t>> m_Kept;
    // Index in m_Records of the first record of each type (storage bits cleared).
    std::unordered_map<uint16_t, int32_t> m_First;
    int32_t m_nSteps;  // table entries looked at by the current Read
};
