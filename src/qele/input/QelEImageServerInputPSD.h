// QelEImageServerInputPSD: the storage input of Photoshop files. The file reader parses the
// header, resources and the line table of the merged image; each line is then read channel by
// channel (raw or run-length packed) and turned into pixels: format 32 from 8-bit RGB, CMYK,
// grey (one channel) and other three-channel-or-more files, format 64 from 16-bit RGB. Layers
// are not read. Lines may be read in any order.
#pragma once

#include <cstdint>
#include <memory>

#include "qele/input/QelEImageServerInputStorage.h"

class QelZPSFile;

class QelEImageServerInputPSD : public QelEImageServerInputStorage {
public:
    QelEImageServerInputPSD();
    ~QelEImageServerInputPSD() override;

    _OBJECT_TYPE GetObjectType() const override { return 1300; }
    QelEImageServerInput* NewMySelf() const override;

protected:
    // Requests: -2 always, 32 for depth 8, 64 for depth 16. An 8-bit file with exactly two
    // channels has no colour to deliver and is refused. The file's IPTC record goes into the
    // node's TIFF/Exif record.
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format, _QELZRECT* imageRect,
                         _QELZPIXEL64* min, _QELZPIXEL64* max, QelEImageInfo* info) override;
    // 0; -1 without a reader or for another format; -2 for format 64 from a file that is not
    // three-channel RGB; the reader's status for a channel that cannot be read.
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override;
    int16_t CloseInternal() override;

private:
    // One line of one channel into a new block (delete[]); run-length lines must unpack to
    // exactly the line's width.
    int16_t ReadChannelLine(QelZStorage* storage, int32_t channel, int32_t y, uint8_t*& out);

    std::unique_ptr<QelZPSFile> m_pPSFile;
};
