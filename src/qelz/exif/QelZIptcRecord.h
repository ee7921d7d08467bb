// The IPTC record (IIM): an ordered list of datasets, each a record number, a dataset number and
// its data bytes. Datasets stand in a byte stream as 0x1C, record, dataset, a big-endian 16-bit
// length and the data. A dataset of 32768 bytes or more sets the top bit of the length field;
// its low bits then give k, the number of octets of the real length that follow (big-endian).
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZContainer.h"

class QelZIptcElem : public QelZContainer {
public:
    QelZIptcElem() noexcept : m_nRecord(0), m_nDataSet(0) {}
    QelZIptcElem(uint8_t record, uint8_t dataSet, const void* data, int32_t length);
    QelZIptcElem(const QelZIptcElem& other);
    QelZIptcElem& operator=(const QelZIptcElem& other);
    // A copy with both numbers and the data.
    QelZContainer* Dup() const override;
    ~QelZIptcElem() override;
    // The bytes the dataset takes when written: 5 + k + n (saturated to INT32_MAX).
    int32_t TotalLength() const override;
    // The same, unsaturated.
    int64_t TotalLength64() const noexcept;
    // k: 0 for data of up to 32767 bytes, else the count of significant octets of the length.
    int32_t BytesOfSize() const noexcept;

    // The data becomes the text's characters without its terminating zero (null: no data).
    void SetString(const char* text);
    // The data becomes the value as two big-endian bytes.
    void SetWord(uint16_t value);

    // Parses one dataset from the left bytes at bytes. Returns the bytes it took (5 + k + n), or
    // 0 (nothing changed) when there is no 0x1C marker, when k is above 4 or when the length
    // fields or the data run past the left bytes. Throws only when memory runs out.
    int32_t ReadFromMemory(const uint8_t* bytes, int32_t left);
    // Writes the dataset; its size, or -1 (nothing written) when room is not 0 and smaller than
    // the size. A room of 0 means no check.
    int32_t WriteToMemory(uint8_t* out, int32_t room) const noexcept;

    uint8_t m_nRecord;
    uint8_t m_nDataSet;
};

class QelZIptcRecord : public QelZContainerHolder {
public:
    QelZIptcRecord() noexcept = default;
    QelZIptcRecord(const QelZIptcRecord&) = default;
    QelZIptcRecord& operator=(const QelZIptcRecord&) = default;
    ~QelZIptcRecord() override;

    // A new deep copy owned by the caller; null when it cannot be made.
    virtual QelZIptcRecord* Dup() const;

    int32_t GetIPTCCount() const noexcept { return GetSize(); }
    // The dataset at index, null outside 0 to count - 1.
    QelZIptcElem* NthTag(int32_t index) noexcept { return static_cast<QelZIptcElem*>(GetAt(index)); }
    const QelZIptcElem* NthTag(int32_t index) const noexcept {
        return static_cast<const QelZIptcElem*>(GetAt(index));
    }
    // Position of the first dataset after position after (below -1 counts as -1) with both
    // numbers matching; -1 when there is none. Feeding back the position found walks all matches.
    int32_t SearchPos(uint8_t record, uint8_t dataSet, int32_t after) const noexcept;
    // The first matching dataset, or null.
    QelZIptcElem* Search(uint8_t record, uint8_t dataSet) noexcept;
    const QelZIptcElem* Search(uint8_t record, uint8_t dataSet) const noexcept;
    // Appends a copy of the data as a dataset; 0, or -1 when it cannot be stored.
    int16_t AddDataSet(uint8_t record, uint8_t dataSet, const void* data, int32_t length);

    // The number of bytes the record takes when written.
    int64_t TotalLength() const noexcept;

    // Replaces the datasets by those parsed from size bytes. The reading ends at the first bytes
    // that are not a whole dataset (zero padding, damage, a length past the end); the datasets
    // before stay. 0 when at least one dataset was read or size is 0 or below; else -1 (also
    // when memory runs out).
    int16_t ReadFromMemory(const uint8_t* bytes, int32_t size);
    int16_t ReadFrom(const QelZBuffer<uint8_t>& bytes);
    // The same from 32-bit words holding the bytes in memory order.
    int16_t ReadFrom(const QelZBuffer<uint32_t>& words);

    // Writes the datasets in order; when size is above 0 each must fit in what is left, and the
    // writing stops at the first that does not. 0 when every dataset was written, else -1.
    int16_t WriteToMemory(uint8_t* out, int32_t size) const noexcept;
    // Sizes the buffer (owning) to TotalLength() bytes and writes the record into it. An empty
    // record gives an empty buffer and 0; -1 when memory runs out or the record is too large.
    int16_t WriteTo(QelZBuffer<uint8_t>& bytes) const;
    // The same into (TotalLength() + 3) / 4 words; the bytes after the record are zero.
    int16_t WriteTo(QelZBuffer<uint32_t>& words) const;
};
