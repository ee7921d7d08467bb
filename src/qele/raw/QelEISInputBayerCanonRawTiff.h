// QelEISInputBayerCanonRawTiff: the raw input node for the raw TIFF files of the Canon EOS-1D
// family (object type 2050): a big-endian TIFF whose note points at one lossless-JPEG stream of
// the raw samples. The Canon open, valid rectangle, colour address and key are those of the CRW
// input; lines come from the lossless-JPEG decoder strictly from the top (a later line decodes and
// drops every line before it, a line behind the decoder fails until the read is reopened).
//
// The recogniser measures the file by decoding the whole raw stream (and the preview JPEG when it
// lies behind it): the reported length is the end of that data rounded up to 16 bytes, which must
// lie inside the file.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerCRW.h"

class QelBHJLossLessDecoder;

class QelEISInputBayerCanonRawTiff : public QelEISInputBayerCRW {
public:
    static constexpr _OBJECT_TYPE kObjectType = 2050;

    QelEISInputBayerCanonRawTiff();
    ~QelEISInputBayerCanonRawTiff() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    int16_t CloseSequentialRead() override;
    QelEImageServerInput* NewMySelf() const override;

protected:
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override;
    QelZObjContainer<QelEImageServer> CreateSubImageISInternal(QelZStorage* storage, const QelZTiffExif* model,
                                                               _SUBIMAGE_KIND kind, int32_t pyramid) override;

    QelZFileFormatChecker* ZizuvoroNewInstanceSelf() override;
    QelZString ZizuvoroGetFileExtSelf() const override;
    int32_t ZizuvoroGetPreCheckBytesSelf() const override { return 512; }
    bool ZizuvoroPreCheckSelf(const unsigned char* bytes) override;
    bool ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) override;

    // Deletes the decoder when the node owns it.
    void DeleteDecoder();
    // A new decoder owned by the node, opened at the raw data with the decode type: 0, the seek
    // status, or -1.
    int16_t OpenDecoder(int32_t decodeType);

    QelBHJLossLessDecoder* m_pDecoder;
    bool m_bOwnDecoder;
};
