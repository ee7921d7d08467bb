// Lens names of the TIFF/Exif model: the lens data kept for the composed name, the attached
// maker-note reader's own name, and the lens property of the model's XMP packet.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifXMP.h"
#include "qelz/runtime/QelZString.h"

void QelZTiffExif::SetLensInfo(double focalMin, double focalMax, double fMin, double fMax) {
    m_dLensFocalLengthMin = focalMin;
    m_dLensFocalLengthMax = focalMax > 0 ? focalMax : focalMin;
    m_dLensFNumberMin = fMin;
    m_dLensFNumberMax = fMax > 0 ? fMax : fMin;
}

void QelZTiffExif::SetLensInfoInternal(double focalMin, double focalMax, double fMin,
                                       double fMax) const {
    // Maker-note readers keep the lens data of their note from inside their const getters.
    const_cast<QelZTiffExif*>(this)->SetLensInfo(focalMin, focalMax, fMin, fMax);
}

int16_t QelZTiffExif::GetLensName(QelZString* name, uint8_t option) const {
    // The maker-note reader knows the lens best; it is a model of its own.
    const QelZTiffExif* reader = dynamic_cast<const QelZTiffExif*>(GetTiffExifMakerNote().GetContents());
    if (reader && reader != this && reader->GetLensName(name, option) == 0) return 0;
    return GetLensName(name, m_dLensFocalLengthMin, m_dLensFocalLengthMax, m_dLensFNumberMin,
                       m_dLensFNumberMax);
}

int16_t QelZTiffExif::GetLensNameFromXMP(QelZString* name) const {
    QelZBuffer<uint8_t> packet;
    const int16_t st = GetXMPMetadata(&packet);
    if (st != 0) return st;
    if (!packet.GetData() || packet.GetCount() <= 0) return -1;
    try {
        QelZTiffExifXMP xmp;
        if (xmp.Read(packet) != 0) return -1;
        QelZString value;
        if (xmp.GetProperty(QelZString(QelZTiffExifXMP::kNamespaceAux), QelZString("Lens"), value) != 0) return -1;
        if (value.GetLength() > 0 && name) *name = value;
    } catch (...) {
        return -1;  // no memory for the model
    }
    return 0;
}
