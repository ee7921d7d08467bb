// QelBHJpegAppReplace: rewrites the application segments of a JPEG stream without decoding its
// image data. The source is copied to the target with its Exif segment replaced by the
// container's APP1, or with every APPn and COM segment replaced by the container's segments
// (or removed); from the first segment that is not an application segment on, everything is
// copied byte for byte, trailing bytes after EOI included. One object serves one operation.
#pragma once

#include <cstdint>

#include "qelbh/jpeg/QelBHJpegXfer.h"

class QelZJpegAppContainer;
class QelZStorage;

class QelBHJpegAppReplace : public QelBHJpegXferStorage {
public:
    QelBHJpegAppReplace() = default;
    ~QelBHJpegAppReplace() override = default;

    // The container's first APP1 payload in place of the source's Exif segment: after the
    // leading APP0 segments and before anything else; an "Exif" APP1 among the leading
    // application segments is dropped (XMP and other APP1 segments are kept). 0; 1 when the
    // container holds no APP1; -1 for a failed open, no SOI within 1024 bytes, a malformed
    // segment or a refused output write; a storage's status when the copy fails.
    virtual int16_t ReplaceApp1(QelZStorage& source, QelZStorage& target, const QelZJpegAppContainer& apps);
    // Every APPn and COM segment left out, the container's first payload of each APPn kind
    // written after SOI instead (none for null). Only baseline streams without a restart
    // interval are rewritten: another marker before the scan gives -1.
    virtual int16_t ReplaceApp(QelZStorage& source, QelZStorage& target, QelZJpegAppContainer* apps);
    // ReplaceApp without a container.
    virtual int16_t StripAppData(QelZStorage& source, QelZStorage& target);

    // One APP segment of the payload to the output: 0, -1 when it cannot be written.
    int16_t WriteEXIFAPPX(int32_t appNumber, QelZBuffer<uint8_t>& payload);
    int16_t WriteEXIFAPP1(QelZBuffer<uint8_t>& payload) { return WriteEXIFAPPX(1, payload); }

private:
    // Opens output and source and copies SOI; false when any of it fails.
    bool Begin(QelZStorage& source, QelZStorage& target);
    // The bytes left in the read buffer, then the rest of the source, to the target.
    int16_t CopyRest(QelZStorage& target);
    void CopySegment(uint32_t marker);
    void End();
};
