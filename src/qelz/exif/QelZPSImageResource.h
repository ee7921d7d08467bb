// Photoshop image resources: a sequence of "8BIM" blocks, each a 16-bit id, an even-padded
// Pascal name, a 32-bit size and the even-padded data (all numbers big-endian). The same
// sequence is the image-resource section of a Photoshop file and, behind "Photoshop 3.0" and a
// zero byte, the APP13 segment of a JPEG file. Resource 0x0404 carries the IPTC record.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZContainer.h"
#include "qelz/runtime/QelZString.h"

class QelZIptcRecord;
class QelZStorage;

class QelZPSImageResourceElem : public QelZContainer {
public:
    QelZPSImageResourceElem() noexcept : m_nID(0), m_nNameLength(0) {}
    QelZPSImageResourceElem(const QelZPSImageResourceElem& other);
    QelZPSImageResourceElem& operator=(const QelZPSImageResourceElem& other);
    // A copy with id, name and data.
    QelZContainer* Dup() const override;
    ~QelZPSImageResourceElem() override;

    // The whole block: 10 + m + d rounded up to even (saturated to INT32_MAX).
    int32_t TotalLength() const override;
    int64_t TotalLength64() const noexcept;
    // "8BIM", the id, the name and the size field: 10 + m.
    int32_t HeaderLength() const noexcept { return 10 + lengthOfString(); }
    // m: the name's length byte and characters rounded up to even (2 for an empty name).
    int32_t lengthOfString() const noexcept { return (1 + m_nNameLength + 1) & ~1; }
    static int32_t lengthOfString(const char* name) noexcept;

    // The name (at most 255 characters are kept).
    void SetName(const char* name);
    const QelZString& GetName() const noexcept { return m_Name; }

    // Parses one block from size bytes; the bytes it takes (10 + m + d rounded up to even, which
    // may exceed size by the last pad byte), or 0 (nothing changed) when no valid block starts
    // there. Throws only when memory runs out.
    int64_t ReadFromMemory(const uint8_t* bytes, int32_t size);
    // Zero-fills TotalLength() bytes of out and writes the block; -1 (nothing written) when room
    // is smaller than TotalLength(); else 0.
    int16_t WriteToMemory(uint8_t* out, int32_t room) const noexcept;

    uint16_t m_nID;

private:
    QelZString m_Name;
    // The name's length as stored; the kept text stops at a zero among the characters, the
    // block is still measured by this length.
    uint8_t m_nNameLength;
};

class QelZPSImageResource : public QelZContainerHolder {
public:
    static constexpr uint16_t kIptcResourceID = 0x0404;
    // "Photoshop 3.0" and its zero byte: the prefix of the JPEG form.
    static const uint8_t kJpegPrefix[14];

    QelZPSImageResource() noexcept = default;
    QelZPSImageResource(const QelZPSImageResource&) = default;
    QelZPSImageResource& operator=(const QelZPSImageResource&) = default;
    ~QelZPSImageResource() override;

    QelZPSImageResourceElem* NthResource(int32_t index) noexcept {
        return static_cast<QelZPSImageResourceElem*>(GetAt(index));
    }
    const QelZPSImageResourceElem* NthResource(int32_t index) const noexcept {
        return static_cast<const QelZPSImageResourceElem*>(GetAt(index));
    }
    // The first block with that id, or null.
    QelZPSImageResourceElem* Search(uint16_t id) noexcept { return NthResource(SearchPos(id, -1)); }
    const QelZPSImageResourceElem* Search(uint16_t id) const noexcept {
        return NthResource(SearchPos(id, -1));
    }
    // Position of the first block with that id after position after (below -1 counts as -1);
    // -1 when there is none.
    int32_t SearchPos(uint16_t id, int32_t after) const noexcept;

    // The sum of the blocks' sizes.
    int64_t TotalLength() const noexcept;

    // Replaces the blocks by those parsed from size bytes; the parsing stops quietly at the first
    // bytes that are not a valid block. 0 when at least one block was read or size is 0 or
    // below; -1 when none could be read (or memory runs out).
    int16_t ReadFromMemory(const uint8_t* bytes, int32_t size);
    // Reads size bytes from the stream's position and parses them. 0 for a size of 0 (empty
    // list); -1 for a negative size, a size beyond what the stream holds (refused before any
    // allocation), a short read or no memory; the stream's status when its read fails; else the
    // result of ReadFromMemory.
    int16_t Read(QelZStorage* storage, int32_t size);

    // A new IPTC record parsed from the first block with id 0x0404 (whatever that parse reads),
    // owned by the caller; null when there is no such block or no memory.
    QelZIptcRecord* GetIptcRecord() const;
    // Removes the first IPTC block; then, when record is not null, appends a block of id 0x0404,
    // an empty name and the record's bytes. 0, or -1 when memory runs out or the record is too
    // large to be held.
    int16_t SetIptcRecord(const QelZIptcRecord* record);

    // Writes every block in order, each given the room left; the first failing block's result,
    // else 0.
    int16_t WriteToMemory(uint8_t* out, int32_t size) const noexcept;
    // Sizes the buffer (owning) to TotalLength() and writes the blocks into it. -1 for an empty
    // list or no memory; when writing fails the buffer is emptied and the failure returned.
    int16_t WriteToMemory(QelZBuffer<uint8_t>* buffer) const;
    // The same behind "Photoshop 3.0" and a zero byte: an APP13 payload.
    int16_t WriteToMemoryJpeg(QelZBuffer<uint8_t>* buffer) const;

private:
    int16_t WriteWithPrefix(QelZBuffer<uint8_t>* buffer, bool jpeg) const;
};
