// The application segments APP0 to APP15 of one JPEG stream, held as opaque payloads: one list
// per marker kind, in insertion order. A payload is every byte after the segment's length field
// (identifier included); no payload added here exceeds 65531 bytes, so the length field
// (payload + 2) never exceeds 65533. The container also builds the payloads a developed JPEG
// carries from a TIFF/Exif model: JFIF (APP0), Exif and XMP (APP1), ICC chunks (APP2) and the
// IPTC record as Photoshop resources (APP13).
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelZTiffExif;

class QelZJpegAppContainer : public QelZObjContents {
public:
    static constexpr int32_t kKinds = 16;
    static constexpr int32_t kMaxPayload = 65531;
    static constexpr int32_t kMaxExifStream = kMaxPayload - 6;   // behind "Exif\0\0"
    static constexpr int32_t kMaxXmpPacket = kMaxPayload - 29;   // behind the XMP namespace
    static constexpr int32_t kMaxIccChunk = kMaxPayload - 14;    // behind "ICC_PROFILE\0", seq, count
    static const char kExifHeader[6];
    static const char kXmpHeader[29];
    static const char kIccHeader[12];

    QelZJpegAppContainer();
    ~QelZJpegAppContainer() override;
    QelZJpegAppContainer(const QelZJpegAppContainer&) = delete;
    QelZJpegAppContainer& operator=(const QelZJpegAppContainer&) = delete;

    // The number of segments of a kind; -1 for a kind outside 0-15.
    int32_t GetAppDataCount(int32_t kind) const noexcept;
    // Copies the index-th payload of a kind into buffer (resized keeping its ownership flag; its
    // watch location follows). 0 copied (also when buffer is that segment's own buffer); 1 when
    // index is outside the list; -1 for a kind outside 0-15, no buffer, a payload above 65531
    // bytes or no memory.
    int16_t GetAppData(int32_t kind, QelZBuffer<uint8_t>* buffer, int32_t index) const;
    // Appends an empty segment, sets index to its position and returns its buffer for the caller
    // to fill; null for a kind outside 0-15 or no memory.
    QelZBuffer<uint8_t>* CreateEmptyAppData(int32_t kind, int32_t& index);
    // With data and a length above 0: appends a payload of the header's bytes (if any) and the
    // data; -1 (nothing added) for a kind outside 0-15, a payload above 65531 bytes or no memory.
    // Without data or with a length of 0 or below: removes every segment of the kind.
    int16_t SetAppData(int32_t kind, const void* data, int32_t length,
                       const QelZBuffer<uint8_t>* header = nullptr);
    // Index -1: removes every segment of the kind. Otherwise removes one: -3 for a kind outside
    // 0-15, -2 for an index outside the list; 0.
    int16_t DeleteAppData(int32_t kind, int32_t index);

    // Appends the 14-byte JFIF 1.01 payload (96 dots per inch, no thumbnail) to APP0.
    int16_t CreateApp0JFIF();
    // Appends "Exif\0\0" and a TIFF stream of 1 to 65525 bytes to APP1. No data: removes every
    // APP1 segment (0). A longer stream removes every APP1 segment and returns -1.
    int16_t SetApp1FromTiffHeader(const void* data, int32_t length);
    // Appends the XMP namespace signature and the packet to APP1; -1 for a packet above 65502
    // bytes. An empty packet removes every APP1 segment.
    int16_t SetXmpMetadata(const QelZBuffer<uint8_t>& packet);
    int16_t SetXmpMetadata(const void* packet, int32_t length);
    // APP1 from a copy of the model: the Exif block without tag 700, then the tag 700 XMP packet
    // as a second APP1 segment. The caller's model is never changed. Null: removes every APP1.
    int16_t SetApp1From(const QelZTiffExif* model);
    // Appends the profile as numbered APP2 chunks of at most 65517 bytes. No profile: removes
    // every APP2 segment (0). A failure (or a profile needing more than 255 chunks) removes every
    // APP2 segment and returns -1.
    int16_t SetApp2FromICCProfile(const void* profile, int32_t length);
    int16_t SetApp2FromICCProfile(const QelZBuffer<uint8_t>* profile);
    // APP2 from the model's ICC profile; a null model or one without a profile removes every APP2.
    int16_t SetApp2From(const QelZTiffExif* model);
    // APP13 ("Photoshop 3.0" and one IPTC resource) from the model's IPTC record; a null model or
    // one without a record removes every APP13 segment. -1, nothing kept, when the payload
    // reaches 65532 bytes.
    int16_t SetApp13From(const QelZTiffExif* model);

private:
    bool ValidKind(int32_t kind) const noexcept { return kind >= 0 && kind < kKinds; }
    // The index-th segment, looked up under the list's lock (the lookup moves its cursor).
    QelZBuffer<uint8_t>* Segment(int32_t kind, int32_t index) const noexcept;
    void RemoveAll(int32_t kind) noexcept;

    mutable QelZListTemplate<QelZBuffer<uint8_t> > m_AppList[kKinds];
    mutable QelZSemaphore m_ListLock[kKinds];
};
