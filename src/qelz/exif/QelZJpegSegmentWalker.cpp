#include "qelz/exif/QelZJpegSegmentWalker.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"

// --- QelZJpegSegmentWalker -----------------------------------------------------------------------

int16_t QelZJpegSegmentWalker::Next(QelZJpegSegment* seg) {
    if (!m_pStorage || !seg) return -1;
    const int32_t pos = QelZStorageTools::TellStorage(m_pStorage);
    if (pos < 0) return -1;

    uint8_t b[2];
    int16_t st = QelZStorageTools::ReadStorage(m_pStorage, b, 2);
    if (st != 0) return st;
    if (b[0] != 0xFF) return -1;
    // Any number of 0xFF fill bytes may stand in front of the code; the marker is the last 0xFF.
    // Each one is a byte read from the stream, so the loop ends with the stream at the latest.
    int32_t ffPos = pos;
    while (b[1] == 0xFF) {
        st = QelZStorageTools::ReadStorage(m_pStorage, &b[1], 1);
        if (st != 0) return st;
        ++ffPos;
    }
    if (b[1] == 0x00) return -1;  // a stuffed zero is no marker

    seg->m_Code = b[1];
    seg->m_nMarkerPos = ffPos;
    seg->m_nLength = 0;
    seg->m_nPayloadPos = ffPos + 2;
    if (IsStandalone(b[1])) return 0;

    st = QelZStorageTools::ReadStorage(m_pStorage, b, 2);
    if (st != 0) return st;
    const int32_t length = int32_t((b[0] << 8) | b[1]);
    // A length below 2 would not even cover itself; walking on from it could loop.
    if (length < 2) return -1;
    seg->m_nLength = length;
    seg->m_nPayloadPos = ffPos + 4;
    return 0;
}

int16_t QelZJpegSegmentWalker::Skip(const QelZJpegSegment& seg) {
    if (!m_pStorage) return -1;
    const int64_t end = int64_t(seg.m_nPayloadPos) + seg.PayloadSize();
    if (seg.m_nPayloadPos < 0 || end > INT32_MAX) return -1;
    return QelZStorageTools::SeekStorage(m_pStorage, int32_t(end), QelZStorage::FROM_BEGIN);
}

int16_t QelZJpegSegmentWalker::ReadPayload(const QelZJpegSegment& seg, int32_t offset, void* dst,
                                           int32_t n) {
    if (!m_pStorage || offset < 0 || n < 0 || seg.m_nPayloadPos < 0) return -1;
    if (int64_t(offset) + n > seg.PayloadSize()) return -1;
    int16_t st = QelZStorageTools::SeekStorage(m_pStorage, seg.m_nPayloadPos + offset,
                                               QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    if (n == 0) return 0;
    return QelZStorageTools::ReadStorage(m_pStorage, dst, n);
}

// --- QelZJpegMetadataScan ------------------------------------------------------------------------

const char QelZJpegMetadataScan::kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
const char QelZJpegMetadataScan::kXMPSignature[30] = "http://ns.adobe.com/xap/1.0/";
const char QelZJpegMetadataScan::kICCSignature[13] = "ICC_PROFILE";
const char QelZJpegMetadataScan::kPhotoshopSignature[15] = "Photoshop 3.0";

namespace {

constexpr int32_t kExifCompare = 5;       // "Exif" and one zero byte
constexpr int32_t kExifHeaderBytes = 6;   // the TIFF header follows these
constexpr int32_t kXMPBytes = 29;         // namespace and its zero byte
constexpr int32_t kICCBytes = 12;         // "ICC_PROFILE" and its zero byte
constexpr int32_t kICCHeaderBytes = 14;   // signature, sequence number, chunk count
constexpr int32_t kPhotoshopBytes = 14;   // "Photoshop 3.0" and its zero byte

struct IccChunk {
    uint8_t seq;
    int32_t offset;  // in the collected bytes
    int32_t length;
};

}  // namespace

QelZJpegMetadataScan::QelZJpegMetadataScan() noexcept
    : m_nTiffHeaderOffset(-1),
      m_nExifApp1Offset(-1),
      m_nExifApp1Size(-1),
      m_bXMP(false),
      m_nICCChunks(0),
      m_bFrame(false),
      m_nImageWidth(0),
      m_nImageHeight(0) {}

QelZJpegMetadataScan::~QelZJpegMetadataScan() = default;

void QelZJpegMetadataScan::OnApp3(QelZStorage*, const QelZJpegSegment&) {}

void QelZJpegMetadataScan::OnPhotoshopResources(const unsigned char*, int32_t) {}

int16_t QelZJpegMetadataScan::Scan(QelZStorage* storage) {
    m_nTiffHeaderOffset = -1;
    m_nExifApp1Offset = -1;
    m_nExifApp1Size = -1;
    m_bXMP = false;
    m_XMP.DeleteFunc();
    m_ICC.DeleteFunc();
    m_nICCChunks = 0;
    m_bFrame = false;
    m_nImageWidth = 0;
    m_nImageHeight = 0;
    if (!storage) return -1;

    QelZJpegSegmentWalker walker(storage);
    QelZJpegSegment seg;
    QelZBuffer<unsigned char> scratch;  // payloads read whole (APP13); at most 65533 bytes
    std::vector<IccChunk> chunks;
    std::vector<uint8_t> iccBytes;
    uint8_t head[kICCHeaderBytes > kXMPBytes ? kICCHeaderBytes : kXMPBytes];

    for (;;) {
        int16_t st = walker.Next(&seg);
        if (st != 0) return st;
        const uint8_t code = seg.m_Code;
        if (code == QelZJpegSegmentWalker::kEOI || code == QelZJpegSegmentWalker::kSOS) break;
        if (!seg.HasLength()) continue;
        const int32_t payload = seg.PayloadSize();

        if (code == QelZJpegSegmentWalker::kAPP1) {
            bool exif = false;
            if (payload >= kExifHeaderBytes) {
                st = walker.ReadPayload(seg, 0, head, kExifHeaderBytes);
                if (st != 0) return st;
                exif = std::memcmp(head, kExifSignature, kExifCompare) == 0;
            }
            if (exif) {
                // Only the first Exif segment counts; its TIFF data is read in place later.
                if (m_nTiffHeaderOffset < 0) {
                    m_nTiffHeaderOffset = seg.m_nPayloadPos + kExifHeaderBytes;
                    m_nExifApp1Offset = seg.m_nMarkerPos;
                    m_nExifApp1Size = seg.m_nLength + 2;
                }
            } else if (payload >= kXMPBytes &&
                       walker.ReadPayload(seg, 0, head, kXMPBytes) == 0 &&
                       std::memcmp(head, kXMPSignature, kXMPBytes) == 0) {
                // A failed read here only skips the segment: the packet is not essential.
                const int32_t n = payload - kXMPBytes;
                QelZBuffer<unsigned char> packet;
                if (n == 0 || (packet.New(n) && walker.ReadPayload(seg, kXMPBytes,
                                                                   packet.GetData(), n) == 0)) {
                    m_XMP = packet;
                    if (m_XMP.GetCount() == packet.GetCount()) m_bXMP = true;
                }
            }
        } else if (code == QelZJpegSegmentWalker::kAPP2) {
            if (payload >= kICCHeaderBytes) {
                st = walker.ReadPayload(seg, 0, head, kICCHeaderBytes);
                if (st != 0) return st;
                const int32_t n = payload - kICCHeaderBytes;
                if (std::memcmp(head, kICCSignature, kICCBytes) == 0 && n >= 1) {
                    try {
                        const size_t at = iccBytes.size();
                        if (at + size_t(n) > size_t(INT32_MAX)) return -1;
                        iccBytes.resize(at + size_t(n));
                        chunks.push_back(IccChunk{head[12], int32_t(at), n});
                    } catch (const std::bad_alloc&) {
                        return -1;
                    }
                    st = walker.ReadPayload(seg, kICCHeaderBytes,
                                            iccBytes.data() + chunks.back().offset, n);
                    if (st != 0) return st;
                }
            }
        } else if (code == QelZJpegSegmentWalker::kAPP3) {
            OnApp3(storage, seg);
        } else if (code == QelZJpegSegmentWalker::kAPP13) {
            if (payload >= kPhotoshopBytes) {
                if (scratch.GetCount() < payload && !scratch.New(payload)) return -1;
                st = walker.ReadPayload(seg, 0, scratch.GetData(), payload);
                if (st != 0) return st;
                if (std::memcmp(scratch.GetData(), kPhotoshopSignature, kPhotoshopBytes) == 0)
                    OnPhotoshopResources(scratch.GetData() + kPhotoshopBytes,
                                         payload - kPhotoshopBytes);
            }
        } else if (QelZJpegSegmentWalker::IsFrameHeader(code)) {
            if (payload < 8) return -1;
            uint8_t f[5];
            st = walker.ReadPayload(seg, 0, f, 5);
            if (st != 0) return st;
            m_nImageHeight = int32_t((f[1] << 8) | f[2]);
            m_nImageWidth = int32_t((f[3] << 8) | f[4]);
            m_bFrame = true;
        }
        st = walker.Skip(seg);
        if (st != 0) return st;
    }

    if (!chunks.empty()) {
        // The chunks carry their place in the profile; writers do not always store them in order.
        std::stable_sort(chunks.begin(), chunks.end(),
                         [](const IccChunk& a, const IccChunk& b) { return a.seq < b.seq; });
        if (!m_ICC.New(int32_t(iccBytes.size()))) return -1;
        int32_t at = 0;
        for (const IccChunk& c : chunks) {
            std::memcpy(m_ICC.GetData() + at, iccBytes.data() + c.offset, size_t(c.length));
            at += c.length;
        }
        m_nICCChunks = int32_t(chunks.size());
    }
    return 0;
}
