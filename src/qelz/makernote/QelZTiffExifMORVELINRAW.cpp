#include "qelz/makernote/QelZTiffExifMORVELINRAW.h"

#include <new>

#include "qelz/runtime/QelZString.h"

QelZTiffExifMORVELINRAW::~QelZTiffExifMORVELINRAW() = default;

int32_t QelZTiffExifMORVELINRAW::GetObjectType() const { return 140; }

QelZTiffExif* QelZTiffExifMORVELINRAW::Dup() const {
    try {
        return new QelZTiffExifMORVELINRAW(*this);
    } catch (...) {
        return nullptr;
    }
}

QelZTiffExifMORVELINRAW& QelZTiffExifMORVELINRAW::operator=(const QelZTiffExifMORVELINRAW& src) {
    QelZTiffExif::operator=(src);
    return *this;
}

int16_t QelZTiffExifMORVELINRAW::GetModel(QelZString* out, int32_t) const {
    if (!out) return -1;
    *out = "GP Camera";
    return 0;
}

int16_t QelZTiffExifMORVELINRAW::GetWhiteBalance(double* a, double* b, double* c) const {
    if (a) *a = 1.29606033947852;
    if (b) *b = 1.88746541399597;
    if (c) *c = 1.0;
    return 0;
}

int16_t QelZTiffExifMORVELINRAW::GetOBCorrect(uint16_t values[4]) const {
    if (!values) return -1;
    for (int i = 0; i < 4; ++i) values[i] = 128;
    return 0;
}
