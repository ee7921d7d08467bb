// QelZJpegSegmentWalker: steps through the marker segments of a JPEG stream, one marker at a
// time, without reading payloads it is not asked for. Fill bytes (0xFF in front of a marker, which
// the JPEG standard allows in any number) are skipped. Every payload read is kept inside its
// segment, so a segment shorter than the caller expects is never read past its end.
//
// QelZJpegMetadataScan builds on it: it walks the segments behind SOI up to the start of the scan
// and collects what the metadata reader needs: the position of the Exif TIFF header, the XMP
// packet, the ICC profile (its chunks joined by their sequence numbers), the frame size, and hands
// APP3 segments and Photoshop APP13 resources to overridable hooks.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"

class QelZStorage;

// One marker as the walker met it.
struct QelZJpegSegment {
    uint8_t m_Code = 0;          // the marker code (the byte behind 0xFF)
    int32_t m_nMarkerPos = -1;   // stream position of the 0xFF directly in front of the code
    int32_t m_nLength = 0;       // the segment length field (counts its own 2 bytes); 0 without
    int32_t m_nPayloadPos = -1;  // stream position behind the length field (behind the code
                                 // for a marker without a segment)

    bool HasLength() const { return m_nLength != 0; }
    // Bytes of the payload (0 for a marker without a segment).
    int32_t PayloadSize() const { return m_nLength >= 2 ? m_nLength - 2 : 0; }
    // Stream position of the first byte behind the segment.
    int32_t EndPos() const { return m_nPayloadPos + PayloadSize(); }
};

class QelZJpegSegmentWalker {
public:
    // Marker codes the walker and its users name.
    static constexpr uint8_t kSOI = 0xD8;
    static constexpr uint8_t kEOI = 0xD9;
    static constexpr uint8_t kSOS = 0xDA;
    static constexpr uint8_t kAPP1 = 0xE1;
    static constexpr uint8_t kAPP2 = 0xE2;
    static constexpr uint8_t kAPP3 = 0xE3;
    static constexpr uint8_t kAPP13 = 0xED;

    explicit QelZJpegSegmentWalker(QelZStorage* storage) noexcept : m_pStorage(storage) {}

    // True for the markers that carry no length field: TEM (0x01), the restart markers
    // (0xD0-0xD7), SOI and EOI.
    static bool IsStandalone(uint8_t code) noexcept {
        return code == 0x01 || (code >= 0xD0 && code <= 0xD9);
    }
    // True for the frame headers SOF0 to SOF15 (0xC0-0xCF without DHT 0xC4, JPG 0xC8 and
    // DAC 0xCC).
    static bool IsFrameHeader(uint8_t code) noexcept {
        return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    }

    // Reads the marker at the stream position into *seg, skipping fill bytes, and for a marker
    // with a segment its length field; the stream then stands at the payload. Statuses: 0; the
    // stream's status (or -1 for a short read) when the bytes cannot be read; -1 for a first byte
    // that is not 0xFF, the code 0x00, a length field below 2, a null stream or argument, or a
    // position the stream cannot tell.
    int16_t Next(QelZJpegSegment* seg);
    // Moves the stream to the first byte behind the segment; the seek's status.
    int16_t Skip(const QelZJpegSegment& seg);
    // Reads n bytes of the payload from offset (counted from the payload's start) into dst. -1
    // when the range does not lie inside the payload (nothing is read then); else the status of
    // the seek or the read. The stream then stands behind the bytes read.
    int16_t ReadPayload(const QelZJpegSegment& seg, int32_t offset, void* dst, int32_t n);

private:
    QelZStorage* m_pStorage;
};

// The JPEG metadata that the segments in front of the scan carry.
class QelZJpegMetadataScan {
public:
    QelZJpegMetadataScan() noexcept;
    virtual ~QelZJpegMetadataScan();
    QelZJpegMetadataScan(const QelZJpegMetadataScan&) = delete;
    QelZJpegMetadataScan& operator=(const QelZJpegMetadataScan&) = delete;

    // Walks the segments from the stream position, which stands just behind SOI, up to SOS or EOI.
    // The results below describe the segments met (results of an earlier scan are cleared first).
    // Statuses: 0 when SOS or EOI was reached; the walker's failures (a stream that ends before
    // the scan gives the read's status); -1 for a frame header whose payload is shorter than 8
    // bytes or memory that cannot be had for the ICC profile; the status of a failed seek or of a
    // failed read of the segments whose payload is needed. A failure inside an APP1 segment
    // that is not Exif only skips that segment.
    int16_t Scan(QelZStorage* storage);

    // Position of the TIFF header of the first Exif APP1 segment; -1 when there is none.
    int32_t m_nTiffHeaderOffset;
    // Position of the 0xFF in front of that APP1 segment's code and its size including the
    // marker (length + 2); -1 when there is none.
    int32_t m_nExifApp1Offset;
    int32_t m_nExifApp1Size;
    // The XMP packet of the last XMP APP1 segment (behind its signature); m_bXMP tells that one
    // was found (the packet may be empty).
    bool m_bXMP;
    QelZBuffer<unsigned char> m_XMP;
    // The ICC profile from the "ICC_PROFILE" APP2 chunks, joined in the order of their sequence
    // numbers (chunks with equal numbers keep their stream order); empty when there is none.
    QelZBuffer<unsigned char> m_ICC;
    // Number of ICC chunks joined.
    int32_t m_nICCChunks;
    // Size from the last frame header; m_bFrame tells that one was found.
    bool m_bFrame;
    int32_t m_nImageWidth;
    int32_t m_nImageHeight;

    // Signatures of the payloads (with their terminating zero bytes).
    static const char kExifSignature[6];   // "Exif\0" (5 bytes compared) and a pad byte
    static const char kXMPSignature[30];   // the XMP namespace of the JPEG embedding, 29 bytes
    static const char kICCSignature[13];   // "ICC_PROFILE\0", 12 bytes
    static const char kPhotoshopSignature[15];  // "Photoshop 3.0\0", 14 bytes

protected:
    // Called for every APP3 segment with the stream standing at its payload; the scan moves the
    // stream to the segment's end afterwards whatever the hook did. Base: nothing.
    virtual void OnApp3(QelZStorage* storage, const QelZJpegSegment& seg);
    // Called for every APP13 segment that begins with the Photoshop signature, with the image
    // resources behind the signature (n may be 0). Base: nothing.
    virtual void OnPhotoshopResources(const unsigned char* resources, int32_t n);
};
