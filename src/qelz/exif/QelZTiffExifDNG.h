// The TIFF/Exif model of a DNG file on the reading side: recognises DNG files, moves a
// DateTimeOriginal found in IFD0 into the Exif directory, and takes the camera maker's note out
// of DNGPrivateData.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExif.h"

class QelZTiffExifDNG : public QelZTiffExif {
public:
    static constexpr uint16_t kDNGVersionTagID = 50706;
    static constexpr uint16_t kUniqueCameraModelTagID = 50708;
    static constexpr uint16_t kDNGPrivateDataTagID = 50740;
    // Application file kinds named by the signature of DNGPrivateData.
    static constexpr int32_t kAppFileKindZandrel = 383;
    static constexpr int32_t kAppFileKindKorvan = 243;

    // File kind DNG; the maker note is read.
    QelZTiffExifDNG();
    explicit QelZTiffExifDNG(const QelZTiffExif& plain);
    QelZTiffExifDNG(const QelZTiffExifDNG& src);
    ~QelZTiffExifDNG() override;

    QelZTiffExif* Dup() const override;
    // 130.
    int32_t GetObjectType() const override;
    // A DateTimeOriginal of IFD0 goes to Exif IFD 0 (unless one is there) and leaves IFD0.
    int16_t ValidateTiffExif() override;
    // The maker note inside DNGPrivateData: its status is that of finding and reading the tag;
    // a tag without a known signature gives no maker note and 0.
    int16_t ReadMakerNote(QelZStorage* s) override;

    virtual QelZTiffExifDNG& operator=(const QelZTiffExifDNG& src);
    using QelZTiffExif::operator=;
    // Reads the model from the stream's position and checks that it is a DNG whose data the
    // stream holds: 0 and the (even) length of the DNG data in *outLength, or the first failing
    // status.
    virtual int16_t IsValidDNG(QelZStorage* s, int32_t* outLength);

    // 0 when the bytes begin with a TIFF header ("II" 42 or "MM" 42) and are at least 8 long.
    static int16_t PreCheckDNG(const QelZBuffer<uint8_t>& head);
};
