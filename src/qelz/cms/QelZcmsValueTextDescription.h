// The body of an ICC version 2 text description (an ASCII text, a Unicode text with a language
// code, a Macintosh ScriptCode text) and the profile sequence description built of records that
// each hold two such descriptions.
//
// Body layout (n the ASCII count, m the Unicode count, big-endian):
//   0 ASCII count n | 4 ASCII text | 4+n language code | 8+n Unicode count m |
//   12+n Unicode text (2m bytes) | 12+n+2m ScriptCode code (2) | 14+n+2m ScriptCode count (1) |
//   15+n+2m ScriptCode text (67 bytes)            -> n + 2m + 82 bytes in all.
//
// A value either reads bytes that belong to someone else, bounded by the room it is told (the
// bytes of a tag that follow the body's start), or owns a buffer it allocated when a text was
// set. Fields that do not lie wholly inside the room read as 0 or none and are never written.
#pragma once

#include <cstdint>

class QelZcmsValueTextDescription {
public:
    // Room when the holder of the bytes does not tell it.
    static constexpr uint64_t kUnknownRoom = UINT64_MAX;
    // A count argument meaning "the current count".
    static constexpr uint32_t kCurrent = 0xFFFFFFFFu;

    explicit QelZcmsValueTextDescription(unsigned char* bytes = nullptr, uint64_t room = kUnknownRoom) noexcept
        : m_pText(bytes), m_bOwned(false), m_nRoom(bytes ? room : 0) {}
    QelZcmsValueTextDescription(const QelZcmsValueTextDescription&) = delete;
    QelZcmsValueTextDescription& operator=(const QelZcmsValueTextDescription&) = delete;
    virtual ~QelZcmsValueTextDescription() { purgeData(); }

    // Drops the current body (freed when owned) and reads the given bytes, not owned.
    unsigned char* AttachData(unsigned char* bytes, uint64_t room = kUnknownRoom) noexcept;
    void purgeData() noexcept;
    bool IsValid() const noexcept { return m_pText != nullptr; }
    bool IsOwned() const noexcept { return m_bOwned; }
    const unsigned char* Body() const noexcept { return m_pText; }
    // The bytes readable from the body's start (the body's size once owned).
    uint64_t Room() const noexcept { return m_nRoom; }

    // n + 2m + 82, 0 without a body.
    uint64_t TotalBytes() const noexcept;
    static uint64_t totalBytes(uint32_t n, uint32_t m) noexcept { return uint64_t(n) + 2 * uint64_t(m) + 82; }
    static uint64_t descOffset() noexcept { return 4; }
    uint64_t ucLangCodeOffset(uint32_t n = kCurrent) const noexcept { return cnt(n) + 4; }
    uint64_t ucCountOffset(uint32_t n = kCurrent) const noexcept { return cnt(n) + 8; }
    uint64_t ucDescOffset(uint32_t n = kCurrent) const noexcept { return cnt(n) + 12; }
    uint64_t scCodeOffset(uint32_t n = kCurrent, uint32_t m = kCurrent) const noexcept;
    uint64_t scCountOffset(uint32_t n = kCurrent, uint32_t m = kCurrent) const noexcept {
        return scCodeOffset(n, m) + 2;
    }
    uint64_t scDescOffset(uint32_t n = kCurrent, uint32_t m = kCurrent) const noexcept {
        return scCodeOffset(n, m) + 3;
    }

    uint32_t GetCount() const noexcept { return getCount(); }
    uint32_t getCount() const noexcept { return rd32(0); }
    void SetCount(uint32_t n) noexcept { setCount(n); }
    void setCount(uint32_t n) noexcept { wr32(0, n); }
    // The ASCII text in place; none without a body or for n = 0.
    const char* ReferDesc() const noexcept;
    uint32_t GetUCLangCode() const noexcept { return rd32(ucLangCodeOffset()); }
    void SetUCLangCode(uint32_t code) noexcept { wr32(ucLangCodeOffset(), code); }
    uint32_t GetUCCount() const noexcept { return getUcCount(); }
    uint32_t getUcCount(uint32_t n = kCurrent) const noexcept { return rd32(ucCountOffset(n)); }
    void SetUCCount(uint32_t m) noexcept { setUcCount(m); }
    void setUcCount(uint32_t m) noexcept { wr32(ucCountOffset(), m); }
    // A new array of m + 1 UTF-16 characters in host order ending in 0 (the caller frees it
    // with delete[]); none without a body, for m = 0 or when the text leaves the room.
    uint16_t* GetUniCode() const;
    uint16_t GetScCode() const noexcept;
    void SetScCode(uint32_t code) noexcept;
    uint8_t GetScCount() const noexcept;
    void SetScCount(uint8_t count) noexcept;
    // The ScriptCode text in place; none when the count byte is 0.
    const char* ReferScript() const noexcept;

    // An owned, zero-filled body of n + 2m + 82 bytes with counts n and m.
    bool allocData(uint32_t n, uint32_t m);
    bool reAlloc4Desc(uint32_t n);
    bool reAlloc4UC(uint32_t m);
    bool SetDesc(const char* text);
    // At most 66 characters and the terminator; written in place, also into bytes not owned.
    bool SetScript(const char* text);
    // count 0 with characters: the characters before the first zero one. No terminator stored.
    bool SetUniCode(const uint16_t* chars, uint32_t count);

    // Makes the in-place texts end inside their fields: an ASCII text with no zero byte among
    // its n bytes gets one in its last byte, a ScriptCode text with none among its 67 bytes in
    // its last byte. For the holder's own copy of the bytes.
    void BoundTexts() noexcept;

private:
    uint64_t cnt(uint32_t n) const noexcept { return n == kCurrent ? getCount() : n; }
    bool inRoom(uint64_t off, uint64_t len) const noexcept {
        return m_pText && off <= m_nRoom && len <= m_nRoom - off;
    }
    uint32_t rd32(uint64_t off) const noexcept;
    void wr32(uint64_t off, uint32_t v) noexcept;
    // Replaces the body by an owned one of nn/mm counts copied from the current one; the part
    // whose count changes is left zero.
    bool reAlloc(uint32_t nn, uint32_t mm, bool keepDesc, bool keepUC);

    unsigned char* m_pText;
    bool m_bOwned;
    uint64_t m_nRoom;
};

// One profile description record of a profile sequence: manufacturer (4), model (4),
// attributes (8), technology (4), then two complete text description structures (signature
// "desc", 4 reserved bytes, body). The record is T1 + T2 + 36 bytes for bodies T1, T2.
class QelZcmsValueDescStruct {
public:
    // Over a record that has room bytes: the two descriptions when both lie wholly inside the
    // room, none otherwise (the record is then not valid and Overruns() tells why).
    explicit QelZcmsValueDescStruct(unsigned char* record,
                                    uint64_t room = QelZcmsValueTextDescription::kUnknownRoom);
    ~QelZcmsValueDescStruct();
    QelZcmsValueDescStruct(const QelZcmsValueDescStruct&) = delete;
    QelZcmsValueDescStruct& operator=(const QelZcmsValueDescStruct&) = delete;

    bool IsValid() const noexcept { return m_pRecord && m_pMfgDesc && m_pModelDesc; }
    bool Overruns() const noexcept { return m_bOverrun; }
    uint64_t TotalBytes() const noexcept;
    uint32_t MfgSig() const noexcept;
    uint32_t ModelSig() const noexcept;
    uint32_t AttribH() const noexcept;
    uint32_t AttribL() const noexcept;
    uint32_t TechSig() const noexcept;
    QelZcmsValueTextDescription* MfgDesc() const noexcept { return m_pMfgDesc; }
    QelZcmsValueTextDescription* ModelDesc() const noexcept { return m_pModelDesc; }

private:
    // The body size that the counts of d claim, 0 when its count fields leave its room.
    static uint64_t totalBytes(const QelZcmsValueTextDescription& d) noexcept;

    unsigned char* m_pRecord;
    QelZcmsValueTextDescription* m_pMfgDesc;
    QelZcmsValueTextDescription* m_pModelDesc;
    bool m_bOverrun;
};

// The profile sequence description: a count, then that many records.
class QelZcmsValueProfileSequenceDesc {
public:
    // Over the body (count first) with room bytes of the tag from the body's start.
    QelZcmsValueProfileSequenceDesc(unsigned char* bytes, uint64_t room);
    virtual ~QelZcmsValueProfileSequenceDesc();
    QelZcmsValueProfileSequenceDesc(const QelZcmsValueProfileSequenceDesc&) = delete;
    QelZcmsValueProfileSequenceDesc& operator=(const QelZcmsValueProfileSequenceDesc&) = delete;

    // Walks the records; returns the number made. A count that the room cannot hold or a record
    // reaching past the room ends the walk with no records (Overruns() then tells).
    uint32_t AttachData(unsigned char* bytes);
    bool IsValid() const noexcept { return m_pBody && m_ppRecords; }
    uint32_t getCount() const noexcept;
    uint32_t GetCount() const noexcept { return IsValid() ? getCount() : 0; }
    QelZcmsValueDescStruct* GetDesc(uint32_t i) const noexcept;
    bool Overruns() const noexcept { return m_bOverrun; }

protected:
    void purgeRecords() noexcept;

    unsigned char* m_pBody;
    uint64_t m_nRoom;
    QelZcmsValueDescStruct** m_ppRecords;
    uint32_t m_nRecords;
    bool m_bOverrun;
};
