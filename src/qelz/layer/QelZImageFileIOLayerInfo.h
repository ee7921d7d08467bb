// QelZImageFileIOLayerInfo: the record that travels with an image or layer while it is read from
// or written to a file: the layer's position, the image sizes the file offers (per index, and the
// whole image's as index -1), twenty opaque slots of reader- or writer-specific bytes, and three
// format-specific records (transparency layer, Photo CD rotation, Photoshop layer). It knows no
// file format; it only stores. A record belongs to the object that holds it.
//
// Statuses: 0 success, -10001 a bad image index, a null output or failed allocation, -10002 a
// misc slot index out of range or an empty slot, -10005 a format record that is not present.
#pragma once

#include <cstdint>

class QelZImageFileIOLayerInfo {
public:
    static constexpr int32_t kErrIndex = -10001;
    static constexpr int32_t kErrMiscSlot = -10002;
    static constexpr int32_t kErrAbsent = -10005;
    static constexpr int32_t kMiscSlots = 20;
    // Render objects keep the image encoding (4 bytes) in this slot.
    static constexpr int32_t kMiscSlotEncoding = 2;

    // The transparency-layer record, opaque here.
    struct CTrpLayerInfo2 {
        uint32_t m_ulWords[15];
    };
    // The Photoshop layer record, opaque here and copied as a whole.
    struct CPsdLayerInfo {
        uint32_t m_ulWords[16];
    };

    // An empty record: offsets, sizes, counts and rotation 0, no arrays, no misc bytes, neither
    // format record present.
    QelZImageFileIOLayerInfo() noexcept;
    // A full copy (sizes, whole size, misc bytes, format records, rotation). What cannot be
    // allocated is left empty.
    QelZImageFileIOLayerInfo(const QelZImageFileIOLayerInfo& other);
    // Frees the size arrays and the misc bytes.
    virtual ~QelZImageFileIOLayerInfo();

    virtual int32_t SetLayerOffset(int32_t x, int32_t y);
    // Each output optional.
    virtual int32_t GetLayerOffset(int32_t* x, int32_t* y) const;
    // Replaces both size arrays by count zeroed entries; -10001 (count 0, no arrays) for a
    // negative count or no memory.
    virtual int32_t SetImageSizeCount(int32_t count);
    virtual int32_t GetImageSizeCount() const;
    // Index -1 is the whole image, 0 .. count - 1 the per-index sizes; else -10001.
    virtual int32_t SetImageSize(int32_t width, int32_t height, int32_t index);
    // Same addressing; each output optional.
    virtual int32_t GetImageSize(int32_t* width, int32_t* height, int32_t index) const;
    // The slot's byte count; 0 for an index outside 0-19.
    virtual int32_t GetMiscInfoBufSize(int32_t index) const;
    // Copies the slot's bytes to out: -10002 for an index outside 0-19 or a slot without bytes,
    // -10001 for null.
    virtual int32_t GetMiscInfo(int32_t index, void* out) const;
    // Replaces the slot's bytes by a copy of size bytes of data (none for null data or a size of
    // 0); the slot's size becomes size. -10002 for an index outside 0-19, -10001 (slot emptied)
    // for a negative size with data or no memory.
    virtual int32_t SetMiscInfo(int32_t index, const void* data, int32_t size);
    // Copies the layer offset, the per-index sizes and every misc slot the other record holds;
    // keeps this record's whole size, format records, rotation and the slots the other lacks.
    virtual QelZImageFileIOLayerInfo& operator=(const QelZImageFileIOLayerInfo& other);
    virtual int32_t SetTrpInfo(const CTrpLayerInfo2& info);
    // -10005 when absent (or -10001 for null).
    virtual int32_t GetTrpInfo(CTrpLayerInfo2* out) const;
    virtual int32_t SetPCDRotate90(int32_t rotate);
    virtual int32_t GetPCDRotate90() const;
    virtual int32_t SetPsdInfo(const CPsdLayerInfo& info);
    virtual int32_t GetPsdInfo(CPsdLayerInfo* out) const;
    // Empties the record (the arrays and misc bytes it held are freed) except the Photoshop
    // record and its flag.
    virtual void Init();
    // A new copy made by the copy constructor; the caller deletes it.
    virtual QelZImageFileIOLayerInfo* Dup() const;

protected:
    void FreeSizes() noexcept;

    int32_t m_lOffsetX = 0, m_lOffsetY = 0;
    int32_t m_lImageSizeCount = 0;
    int32_t* m_plWidth = nullptr;
    int32_t* m_plHeight = nullptr;
    int32_t m_lImageWidth = 0, m_lImageHeight = 0;
    int32_t m_lMiscInfoSize[kMiscSlots] = {};
    unsigned char* m_pMiscInfo[kMiscSlots] = {};
    CTrpLayerInfo2 m_TrpInfo = {};
    uint8_t m_bTrpInfo = 0;
    CPsdLayerInfo m_PsdInfo = {};
    uint8_t m_bPsdInfo = 0;
    int32_t m_lPCDRotate90 = 0;
};
