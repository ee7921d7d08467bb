// The TIFF/Exif model that goes with the system's own raw data (".morvelinraw"): it reads
// nothing and carries no maker note, and gives the own raw input its fixed development hints.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExif.h"

class QelZTiffExifMORVELINRAW : public QelZTiffExif {
public:
    QelZTiffExifMORVELINRAW() = default;
    QelZTiffExifMORVELINRAW(const QelZTiffExifMORVELINRAW& src) = default;
    ~QelZTiffExifMORVELINRAW() override;

    // 140.
    int32_t GetObjectType() const override;
    QelZTiffExif* Dup() const override;
    // "GP Camera" whatever the directory holds; -1 without a text to fill.
    int16_t GetModel(QelZString* out, int32_t ifd) const override;

    virtual QelZTiffExifMORVELINRAW& operator=(const QelZTiffExifMORVELINRAW& src);
    using QelZTiffExif::operator=;

    // The white balance of the own raw data: 1.29606033947852, 1.88746541399597, 1.0; 0.
    int16_t GetWhiteBalance(double* a, double* b, double* c) const;
    // Optical black 128 in all four channels; 0.
    int16_t GetOBCorrect(uint16_t values[4]) const;
};
