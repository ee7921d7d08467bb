#include "qelz/curve/QelZColor3DLut.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "qelz/io/QelZHuffman.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

namespace {

constexpr int32_t kPlaneBytes = 2 * QelZColor3DLut::kEntries;

uint32_t Load32(const uint8_t* p, bool big) noexcept {
    return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
               : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

bool InRange(int32_t i) noexcept { return i >= 0 && i < QelZColor3DLut::kNodes; }

// Reads exactly n bytes; false when the storage gives fewer.
bool ReadAll(QelZStorage* s, uint8_t* p, int32_t n) {
    while (n > 0) {
        int32_t got = n;
        const int16_t st = s->Read(p, got);
        if (got <= 0 || got > n) return false;
        p += got;
        n -= got;
        if (st != 0 && n > 0) return false;
    }
    return true;
}

}  // namespace

QelZColor3DLut::QelZColor3DLut() : m_nDivisions(kDivisions), m_nID(0) { m_Nodes.New(kEntries); }

QelZColor3DLut::~QelZColor3DLut() = default;

int32_t QelZColor3DLut::SeekLUT(int32_t a, int32_t b, int32_t c) const noexcept {
    if (!InRange(a) || !InRange(b) || !InRange(c)) return -1;
    return c + kNodes * (b + kNodes * a);
}

int16_t QelZColor3DLut::SetLutPt(int32_t a, int32_t b, int32_t c, _QELZPIXEL48 value) noexcept {
    _QELZPIXEL48* p = GetpLutPt(a, b, c);
    if (!p) return -1;
    *p = value;
    return 0;
}

_QELZPIXEL48* QelZColor3DLut::GetpLutPt(int32_t a, int32_t b, int32_t c) noexcept {
    const int32_t i = SeekLUT(a, b, c);
    if (i < 0 || i >= m_Nodes.GetCount()) return nullptr;
    return m_Nodes.GetData() + i;
}

const _QELZPIXEL48* QelZColor3DLut::GetpLutPt(int32_t a, int32_t b, int32_t c) const noexcept {
    const int32_t i = SeekLUT(a, b, c);
    if (i < 0 || i >= m_Nodes.GetCount()) return nullptr;
    return m_Nodes.GetData() + i;
}

int16_t QelZColor3DLut::CopyFrom(const QelZColor3DLut& other) noexcept {
    if (this == &other) return 0;
    if (other.GetLutSize() != GetLutSize() || GetLutSize() != kEntries) return -1;
    std::memcpy(m_Nodes.GetData(), other.m_Nodes.GetData(), sizeof(_QELZPIXEL48) * size_t(kEntries));
    m_nID = other.m_nID;
    return 0;
}

int16_t QelZColor3DLut::WriteDlt(QelZStorage* storage) const {
    if (!storage || GetLutSize() != kEntries) return -1;
    for (int i = 0; i < 3; ++i) {
        const int16_t st = storage->Write_INT32S(kNodes);
        if (st != 0) return st;
    }
    QelZBuffer<uint8_t> plane(kPlaneBytes);
    if (!plane.GetData()) return QelZStorage::kErrNoMemory;
    const _QELZPIXEL48* n = m_Nodes.GetData();
    for (int ch = 0; ch < 3; ++ch) {
        uint16_t prev = 0;
        uint8_t* o = plane.GetData();
        for (int32_t i = 0; i < kEntries; ++i) {
            const uint16_t v = ch == 0 ? n[i].b : ch == 1 ? n[i].g : n[i].r;
            const uint16_t d = uint16_t(v - prev);
            o[2 * i] = uint8_t(d & 0xFF);
            o[2 * i + 1] = uint8_t(d >> 8);
            prev = v;
        }
        int32_t count = kPlaneBytes;
        const int16_t st = storage->Write(plane.GetData(), count);
        if (st != 0) return st;
        if (count != kPlaneBytes) return QelZStorage::kErrWrite;
    }
    return 0;
}

int16_t QelZColor3DLut::ReadDlt(QelZStorage* storage, uint8_t bigEndian) {
    if (!storage || GetLutSize() != kEntries) return -1;
    const int64_t remaining = int64_t(storage->GetLength()) - storage->GetMarker();
    if (remaining < int64_t(kPlaneBytes) + 12) return -1;
    const bool big = bigEndian != 0;
    uint8_t head[12];
    if (!ReadAll(storage, head, 12)) return -1;
    for (int i = 0; i < 3; ++i)
        if (int32_t(Load32(head + 4 * i, big)) != kNodes) return -1;
    // Decoded into a table of its own: the nodes change only when the whole stream is good.
    QelZBuffer<_QELZPIXEL48> nodes(kEntries);
    QelZBuffer<uint8_t> plane(kPlaneBytes);
    if (!nodes.GetData() || !plane.GetData()) return -1;
    _QELZPIXEL48* n = nodes.GetData();
    for (int ch = 0; ch < 3; ++ch) {
        const int64_t left = int64_t(storage->GetLength()) - storage->GetMarker();
        if (left < kPlaneBytes) {
            // The stream ends inside this plane: consume what is left and fail.
            if (left > 0) ReadAll(storage, plane.GetData(), int32_t(left));
            return -1;
        }
        if (!ReadAll(storage, plane.GetData(), kPlaneBytes)) return -1;
        const uint8_t* p = plane.GetData();
        uint16_t sum = 0;
        for (int32_t i = 0; i < kEntries; ++i, p += 2) {
            sum = uint16_t(sum + (big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0])));
            (ch == 0 ? n[i].b : ch == 1 ? n[i].g : n[i].r) = sum;
        }
    }
    std::memcpy(m_Nodes.GetData(), n, sizeof(_QELZPIXEL48) * size_t(kEntries));
    return 0;
}

int16_t QelZColor3DLut::SaveMappingData(QelZStorage* storage) const {
    if (!storage) return -1;
    QelZStorageMemoryWrite mem;
    mem.SetEstimateSize(kStreamBytes);
    int16_t st = WriteDlt(&mem);
    if (st != 0) return st;
    st = mem.SetMarker(0, QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    return QelZHuffman::CompressAdaptiveHuffman(&mem, storage, 0, kCoderParameter, kBlockKind, m_nID, 1);
}

int16_t QelZColor3DLut::ReadMappingData(QelZStorage* storage) {
    if (!storage) return -1;
    QelZStorageMemoryWrite mem;
    mem.SetEstimateSize(kStreamBytes);
    uint8_t bigEndian = 0;
    uint32_t value = 0;
    int16_t st = QelZHuffman::UncompressHuffman(storage, &mem, kBlockKind, QelZHuffman::kMatchAnyParameter,
                                                &bigEndian, &value, 1);
    if (st != 0) return st;
    st = mem.SetMarker(0, QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    st = ReadDlt(&mem, bigEndian);
    if (st != 0) return st;
    m_nID = value;
    return 0;
}

bool QelZColor3DLut::IsValidID3D(QelZColor3DTypeDefine::_ID_3DLUT id) noexcept {
    static constexpr uint32_t kValid[] = {0,    10,   20,   21,   30,   31,   32,   33,   34,   110,
                                          120,  121,  130,  131,  132,  133,  134,  210,  220,  221,
                                          230,  231,  232,  233,  234,  1000, 1001, 1010, 1011, 1020,
                                          1021, 1030, 1031, 1100, 1101, 1110, 1111, 1120, 1121};
    static_assert(sizeof kValid / sizeof kValid[0] == 39, "39 identifiers");
    return std::binary_search(std::begin(kValid), std::end(kValid), uint32_t(id));
}
