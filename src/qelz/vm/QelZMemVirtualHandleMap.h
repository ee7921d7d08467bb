// The table of block numbers that the merge of two identical blocks renumbers
// (QelZMemVirtual::Optimize). The tiled image store's save table, which maps block numbers to the
// elements saved while a section is written or read, implements it.
#pragma once

#include <cstdint>

class QelZMemVirtualHandleMap {
public:
    virtual ~QelZMemVirtualHandleMap() = default;
    // Replaces the first entry naming oldBlock by newBlock: 0 when an entry was replaced, -1 when
    // the table is empty or has no such entry.
    virtual int16_t ModifyHandle(int32_t oldBlock, int32_t newBlock) = 0;
};
