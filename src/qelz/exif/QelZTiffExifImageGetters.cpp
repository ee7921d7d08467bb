// Image-structure getters of the main directories.
#include <climits>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/runtime/QelZString.h"

int32_t QelZTiffExif::GetNewSubFileType(int32_t ifd) const {
    const QelZTiffExifIFD* d = GetConstIFDPtr(nullptr, ifd);
    return d ? d->GetNewSubFileType() : -1;
}

int32_t QelZTiffExif::GetImageWidth(int32_t ifd) const {
    int32_t v;
    if (SearchSingleValue(&v, ifd, 256) == 0) return v;
    if (!m_bTIFF && m_nJpegSOIOffset >= 0) return m_nJpegImageWidth;
    return INT32_MIN;
}

int32_t QelZTiffExif::GetImageLength(int32_t ifd) const {
    int32_t v;
    if (SearchSingleValue(&v, ifd, 257) == 0) return v;
    if (!m_bTIFF && m_nJpegSOIOffset >= 0) return m_nJpegImageLength;
    return INT32_MIN;
}

namespace {

int32_t ValueOr(const QelZTiffExif* m, int32_t ifd, uint16_t id, int32_t missing) {
    int32_t v;
    return m->SearchSingleValue(&v, ifd, id) == 0 ? v : missing;
}

}  // namespace

int32_t QelZTiffExif::GetBitsPerSample(int32_t ifd) const { return ValueOr(this, ifd, 258, INT32_MIN); }
int32_t QelZTiffExif::GetCompression(int32_t ifd) const { return ValueOr(this, ifd, 259, -1); }
int32_t QelZTiffExif::GetPredictor(int32_t ifd) const { return ValueOr(this, ifd, 317, -1); }
int32_t QelZTiffExif::GetPhotometricInterpretation(int32_t ifd) const {
    return ValueOr(this, ifd, 262, -1);
}
int32_t QelZTiffExif::GetSamplesPerPixel(int32_t ifd) const { return ValueOr(this, ifd, 277, INT32_MIN); }
int32_t QelZTiffExif::GetRowsPerStrip(int32_t ifd) const { return ValueOr(this, ifd, 278, INT32_MIN); }
int32_t QelZTiffExif::GetResolutionUnit(int32_t ifd) const { return ValueOr(this, ifd, 296, -1); }
int32_t QelZTiffExif::GetJpegInterchangeFormat(int32_t ifd) const {
    return ValueOr(this, ifd, 513, INT32_MIN);
}
int32_t QelZTiffExif::GetJpegInterchangeFormatLength(int32_t ifd) const {
    return ValueOr(this, ifd, 514, INT32_MIN);
}

double QelZTiffExif::GetXResolution(int32_t ifd) const {
    double v;
    return SearchSingleValue(&v, ifd, 282) == 0 ? v : -10000000000.0;
}
double QelZTiffExif::GetYResolution(int32_t ifd) const {
    double v;
    return SearchSingleValue(&v, ifd, 283) == 0 ? v : -10000000000.0;
}

int16_t QelZTiffExif::GetMake(QelZString* out, int32_t ifd) const {
    const QelZTiffExifIFD* d = GetConstIFDPtr(nullptr, ifd);
    return d ? d->GetMake(out) : -1;
}

int16_t QelZTiffExif::GetModel(QelZString* out, int32_t ifd) const {
    const QelZTiffExifIFD* d = GetConstIFDPtr(nullptr, ifd);
    return d ? d->GetModel(out) : -1;
}

QelZString QelZTiffExif::GetSoftware(int32_t ifd) const {
    const QelZTiffExifIFD* d = GetConstIFDPtr(nullptr, ifd);
    return d ? d->GetSoftware() : QelZString();
}

int16_t QelZTiffExif::GetStripOffsets(QelZBuffer<uint32_t>* out, int32_t ifd) const {
    const QelZTiffExifIFD* d = GetConstIFDPtr(nullptr, ifd);
    if (!d) return -1;
    const QelZTiffExifTag* t = d->SearchConstTagPtr(273);
    if (!t) return -1;
    if (t->GetLONG(out) == 0) return 0;
    QelZBuffer<uint16_t> s;
    const int16_t st = t->GetSHORT(&s);
    if (st != 0) return st;
    if (s.GetCount() <= 0 || !out || !out->New(s.GetCount(), 1)) return -1;
    for (int32_t i = 0; i < s.GetCount(); ++i) (*out)[i] = s[i];
    return 0;
}

int16_t QelZTiffExif::GetStripByteCounts(QelZBuffer<uint32_t>* out, int32_t ifd) const {
    const QelZTiffExifIFD* d = GetConstIFDPtr(nullptr, ifd);
    return d ? d->GetStripByteCounts(out) : -1;
}

int16_t QelZTiffExif::GetMinSampleValue(QelZBuffer<uint16_t>* out, int32_t ifd) const {
    const QelZTiffExifIFD* d = GetConstIFDPtr(nullptr, ifd);
    return d ? d->GetMinSampleValue(out) : -1;
}

int16_t QelZTiffExif::GetMaxSampleValue(QelZBuffer<uint16_t>* out, int32_t ifd) const {
    const QelZTiffExifIFD* d = GetConstIFDPtr(nullptr, ifd);
    return d ? d->GetMaxSampleValue(out) : -1;
}

int16_t QelZTiffExif::GetReferenceBlackWhite(QelZBuffer<uint32_t>* out, int32_t ifd) const {
    const QelZTiffExifIFD* d = GetConstIFDPtr(nullptr, ifd);
    return d ? d->GetReferenceBlackWhite(out) : -1;
}
