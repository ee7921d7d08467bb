// QelZColor3DLut: the grid of a 3-D colour mapping: 52 x 52 x 52 nodes of three 16-bit channels
// and the table's identifier. Node (a, b, c) (c along channel 0, b along channel 1, a along
// channel 2) is entry c + 52 * (b + 52 * a). Entries are in table units (20000 = full scale).
//
// Table stream (WriteDlt / ReadDlt), t = 52^3 = 140608 entries:
//   three signed 32-bit node counts (52 each), then channel 0, channel 1 and channel 2 of every
//   entry as three planes of signed 16-bit differences from the previous entry of the plane
//   (the first from 0), differences taken and summed modulo 2^16: 843660 bytes. Written
//   little-endian; read in either byte order.
// Table file (SaveMappingData / ReadMappingData): the adaptive-Huffman container with its file
//   header and one block of kind 302 whose value is the identifier and whose content is the
//   table stream.
//
// Safety: node indices are checked by every accessor; a stream is decoded into a table of its
// own and only a complete, valid one replaces the nodes, so a failed read leaves the table as it
// was.
//
// Threads: a table carries no lock. Filling it must not overlap its use; a table that is only
// read may be read from any number of threads.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZPixel.h"

class QelZStorage;

class QelZColor3DTypeDefine {
public:
    // Identifier of a 3-D table; the valid values are listed by QelZColor3DLut::IsValidID3D.
    enum _ID_3DLUT : uint32_t {};
};

class QelZColor3DLut : public QelZObjContents {
public:
    static constexpr int32_t kDivisions = 50;
    static constexpr int32_t kNodes = kDivisions + 2;                 // 52 per axis
    static constexpr int32_t kEntries = kNodes * kNodes * kNodes;     // 140608
    static constexpr int32_t kStreamBytes = 12 + 6 * kEntries;        // 843660
    static constexpr uint32_t kBlockKind = 302;                       // container block kind
    static constexpr int32_t kCoderParameter = 0x7fff;

    // 50 divisions, identifier 0, the node array allocated (contents undefined). A table whose
    // array could not be had has GetLutSize() 0 and refuses every access.
    QelZColor3DLut();
    ~QelZColor3DLut() override;
    QelZColor3DLut(const QelZColor3DLut&) = delete;
    QelZColor3DLut& operator=(const QelZColor3DLut&) = delete;

    // (N + 2)^3, or 0 when the node array is missing.
    int32_t GetLutSize() const noexcept { return m_Nodes.GetCount(); }
    int32_t GetDivisions() const noexcept { return m_nDivisions; }
    uint32_t GetID() const noexcept { return m_nID; }
    void SetID(uint32_t id) noexcept { m_nID = id; }

    // The entry index of node (a, b, c); -1 when an index lies outside 0 .. 51.
    int32_t SeekLUT(int32_t a, int32_t b, int32_t c) const noexcept;
    // Stores value at node (a, b, c); -1 (nothing stored) for an index outside 0 .. 51.
    int16_t SetLutPt(int32_t a, int32_t b, int32_t c, _QELZPIXEL48 value) noexcept;
    // The entry of node (a, b, c); null for an index outside 0 .. 51.
    _QELZPIXEL48* GetpLutPt(int32_t a, int32_t b, int32_t c) noexcept;
    const _QELZPIXEL48* GetpLutPt(int32_t a, int32_t b, int32_t c) const noexcept;
    // Every entry in entry order (null when the array is missing).
    _QELZPIXEL48* GetData() noexcept { return m_Nodes.GetData(); }
    const _QELZPIXEL48* GetData() const noexcept { return m_Nodes.GetData(); }

    // Appends the table stream: 0, or the first failing write's status (-1 without nodes).
    int16_t WriteDlt(QelZStorage* storage) const;
    // Reads a table stream from the storage's position: 0, or -1 (nodes unchanged) when fewer
    // than 2t + 12 bytes remain (nothing read), a node count is not 52, the stream ends early or
    // memory is short. Afterwards the storage stands just after the last byte consumed.
    int16_t ReadDlt(QelZStorage* storage, uint8_t bigEndian);
    // The table file: the container's status.
    int16_t SaveMappingData(QelZStorage* storage) const;
    // Reads a table file; on success the nodes and the identifier are replaced, otherwise both
    // stay as they were and the failing status is returned.
    int16_t ReadMappingData(QelZStorage* storage);

    // True for the 39 identifiers of the system's tables.
    static bool IsValidID3D(QelZColor3DTypeDefine::_ID_3DLUT id) noexcept;
    static bool IsValidID3D(uint32_t id) noexcept {
        return IsValidID3D(static_cast<QelZColor3DTypeDefine::_ID_3DLUT>(id));
    }

    // Copies another table's nodes (same size) and identifier; -1 when the sizes differ.
    int16_t CopyFrom(const QelZColor3DLut& other) noexcept;

private:
    QelZBuffer<_QELZPIXEL48> m_Nodes;
    int32_t m_nDivisions;
    uint32_t m_nID;
};
