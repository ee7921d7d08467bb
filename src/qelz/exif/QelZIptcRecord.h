// The IPTC record (IIM): an ordered list of datasets, each a record number, a dataset number and
// its data bytes. Datasets stand in a byte stream as 0x1C, record, dataset, a big-endian 16-bit
// length (or, with its top bit set, the byte count of a longer length that follows) and the data.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZContainer.h"

class QelZIptcDataSet : public QelZContainer {
public:
    QelZIptcDataSet() noexcept : m_nRecord(0), m_nDataSet(0) {}
    QelZIptcDataSet(uint8_t record, uint8_t dataSet, const void* data, int32_t length);
    QelZContainer* Dup() const override;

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
    const QelZIptcDataSet* GetDataSet(int32_t i) const noexcept;
    // Appends a dataset; 0, or -1 when it cannot be stored.
    int16_t AddDataSet(uint8_t record, uint8_t dataSet, const void* data, int32_t length);

    // Replaces the datasets by those parsed from bytes; parsing stops at the first byte that
    // does not start a dataset (padding). -1 when a dataset runs past the end (the datasets
    // before it are kept) or memory runs out; else 0.
    int16_t ReadFrom(const QelZBuffer<uint8_t>& bytes);
    // The same from 32-bit words holding the bytes in memory order.
    int16_t ReadFrom(const QelZBuffer<uint32_t>& words);
    int16_t ReadFrom(const uint8_t* bytes, int32_t length);
    // The datasets as bytes, or packed into 32-bit words with the last word completed with zero
    // bytes. An empty record gives an empty buffer. 0, or -1 when memory runs out.
    int16_t WriteTo(QelZBuffer<uint8_t>& bytes) const;
    int16_t WriteTo(QelZBuffer<uint32_t>& words) const;
    // The number of bytes WriteTo produces.
    int64_t CalcWriteBytes() const noexcept;

private:
    void Serialize(uint8_t* out) const noexcept;
};
