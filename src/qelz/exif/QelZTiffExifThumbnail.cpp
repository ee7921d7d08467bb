// The blocks a model carries beside its tags: the IFD1 thumbnail (JPEG or uncompressed RGB) with
// the IFD1 tags that describe it, the DNG screennail, the ICC profile and colour profile, the XMP
// packet and the IPTC record. Getters hand out copies.
#include <cstring>

#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifTagNumber.h"

namespace {

using namespace QelZTiffExifTagNumber;

constexpr uint16_t kResolutionUnitInch = 2;
constexpr uint16_t kCompressionNone = 1;
constexpr uint16_t kCompressionOldJpeg = 6;
constexpr uint16_t kPhotometricRGB = 2;

// Tags of the other kind of thumbnail, removed when a thumbnail is set.
const uint16_t kDeleteForJpeg[] = {kTagImageWidth,      kTagImageLength,    kTagBitsPerSample,
                                   kTagPhotometric,     kTagStripOffsets,   kTagSamplesPerPixel,
                                   kTagRowsPerStrip,    kTagStripByteCounts, kTagPlanarConfiguration,
                                   kTagYCbCrSubSampling};
const uint16_t kDeleteForUncompressed[] = {kTagJpegInterchangeFormat,
                                           kTagJpegInterchangeFormatLength, kTagYCbCrCoefficients,
                                           kTagYCbCrSubSampling, kTagYCbCrPositioning,
                                           kTagOrientation};

}  // namespace

// --- IFD1 thumbnail -----------------------------------------------------------------------------

uint8_t QelZTiffExif::IsWriteIFD1Image() const {
    return GetIFDCount() > 1 && m_bCustomize && m_IFD1ImageData.GetCount() > 0 ? 1 : 0;
}

uint8_t QelZTiffExif::IsWriteIFD1JpegImage() const {
    return m_bIFD1ImageIsJpeg && IsWriteIFD1Image() ? 1 : 0;
}

uint8_t QelZTiffExif::IsWriteIFD1UncompressedImage() const {
    return !m_bIFD1ImageIsJpeg && IsWriteIFD1Image() ? 1 : 0;
}

int32_t QelZTiffExif::GetIFD1ImageSize() const { return m_IFD1ImageData.GetCount(); }

int16_t QelZTiffExif::GetIFD1JpegImage(QelZBuffer<uint8_t>* out) const {
    if (!out || m_IFD1ImageData.GetCount() <= 0 || !m_bIFD1ImageIsJpeg) return -1;
    if (out != &m_IFD1ImageData) {
        *out = m_IFD1ImageData;
        if (out->GetCount() != m_IFD1ImageData.GetCount()) return -1;
    }
    return 0;
}

int16_t QelZTiffExif::GetIFD1UncompressedImage(QelZBuffer<uint8_t>* out, int32_t* width,
                                               int32_t* height) const {
    if (!out || m_IFD1ImageData.GetCount() <= 0 || m_bIFD1ImageIsJpeg) return -1;
    if (out != &m_IFD1ImageData) {
        *out = m_IFD1ImageData;
        if (out->GetCount() != m_IFD1ImageData.GetCount()) return -1;
    }
    if (width) *width = m_nIFD1ImageWidth;
    if (height) *height = m_nIFD1ImageHeight;
    return 0;
}

int16_t QelZTiffExif::SetIFD1JpegImage(const QelZBuffer<uint8_t>* jpeg, int32_t xResolution,
                                       int32_t yResolution) {
    if (!jpeg || jpeg->GetCount() <= 0) {
        m_IFD1ImageData.DeleteFunc();
        return 0;
    }
    const int32_t count = GetIFDCount();
    if (count == 0) return -1;
    if (count == 1 && InsertIFD(QelZTiffExifIFD(), -1) != 0) return -1;
    SetCustomize(1);
    if (jpeg != &m_IFD1ImageData) {
        m_IFD1ImageData = *jpeg;
        if (m_IFD1ImageData.GetCount() != jpeg->GetCount()) return -1;
    }
    for (uint16_t t : kDeleteForJpeg) SearchAndDeleteTag(1, t);

    QelZTiffExifTag tag;
    int16_t st = tag.SetLONG(kTagJpegInterchangeFormat, 0u);  // the writer sets the offset
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st == 0) st = tag.SetLONG(kTagJpegInterchangeFormatLength, uint32_t(jpeg->GetCount()));
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st == 0) st = tag.SetRATIONAL(kTagXResolution, uint32_t(xResolution), 1);
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st == 0) st = tag.SetRATIONAL(kTagYResolution, uint32_t(yResolution), 1);
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st == 0) st = tag.SetSHORT(kTagResolutionUnit, kResolutionUnitInch);
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st == 0) st = tag.SetSHORT(kTagCompression, kCompressionOldJpeg);
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st != 0) return st;
    m_bIFD1ImageIsJpeg = true;
    return 0;
}

int16_t QelZTiffExif::SetIFD1UncompressedImage(const QelZBuffer<uint8_t>* rgb, int32_t width,
                                               int32_t height, int32_t xResolution,
                                               int32_t yResolution) {
    if (!rgb || rgb->GetCount() <= 0) {
        m_IFD1ImageData.DeleteFunc();
        return 0;
    }
    // The bytes must be the image the tags will describe: strips of width x 3 bytes, one per
    // row. Anything else would make the writer emit offsets into the wrong data.
    if (width < 1 || height < 1 || int64_t(width) * 3 * height != rgb->GetCount()) return -1;
    const int32_t count = GetIFDCount();
    if (count == 0) return -1;
    if (count == 1 && InsertIFD(QelZTiffExifIFD(), -1) != 0) return -1;
    SetCustomize(1);
    if (rgb != &m_IFD1ImageData) {
        m_IFD1ImageData = *rgb;
        if (m_IFD1ImageData.GetCount() != rgb->GetCount()) return -1;
    }
    for (uint16_t t : kDeleteForUncompressed) SearchAndDeleteTag(1, t);

    QelZBuffer<uint32_t> offsets, byteCounts;
    if (!offsets.New(height) || !byteCounts.New(height)) return -1;
    const uint32_t rowBytes = uint32_t((int64_t(width) * 24 + 7) / 8);
    for (int32_t r = 0; r < height; ++r) {
        offsets[r] = 0;  // the writer sets the row positions
        byteCounts[r] = rowBytes;
    }
    const uint16_t bits[3] = {8, 8, 8};

    QelZTiffExifTag tag;
    int16_t st = tag.SetLONG(kTagImageWidth, uint32_t(width));
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st == 0) st = tag.SetLONG(kTagImageLength, uint32_t(height));
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st == 0) st = tag.SetSHORT(kTagBitsPerSample, bits, 3);
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st == 0) st = tag.SetSHORT(kTagCompression, kCompressionNone);
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st == 0) st = tag.SetSHORT(kTagPhotometric, kPhotometricRGB);
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st == 0) st = tag.SetLONG(kTagStripOffsets, offsets);
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st == 0) st = tag.SetSHORT(kTagSamplesPerPixel, uint16_t(3));
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st == 0) st = tag.SetLONG(kTagRowsPerStrip, 1u);
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st == 0) st = tag.SetLONG(kTagStripByteCounts, byteCounts);
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st == 0) st = tag.SetSHORT(kTagPlanarConfiguration, uint16_t(1));
    if (st == 0) st = InsertOrReplaceTag(tag, 1);
    if (st != 0) return st;

    const bool keep = (xResolution < 0 || yResolution < 0) &&
                      SearchTag(nullptr, 1, kTagXResolution) == 0 &&
                      SearchTag(nullptr, 1, kTagYResolution) == 0 &&
                      SearchTag(nullptr, 1, kTagResolutionUnit) == 0;
    if (!keep) {
        const bool given = xResolution >= 0 && yResolution >= 0;
        const uint32_t x = given ? uint32_t(xResolution) : 72u;
        const uint32_t y = given ? uint32_t(yResolution) : 72u;
        st = tag.SetRATIONAL(kTagXResolution, x, 1);
        if (st == 0) st = InsertOrReplaceTag(tag, 1);
        if (st == 0) st = tag.SetRATIONAL(kTagYResolution, y, 1);
        if (st == 0) st = InsertOrReplaceTag(tag, 1);
        if (st == 0) st = tag.SetSHORT(kTagResolutionUnit, kResolutionUnitInch);
        if (st == 0) st = InsertOrReplaceTag(tag, 1);
        if (st != 0) return st;
    }
    m_bIFD1ImageIsJpeg = false;
    m_nIFD1ImageWidth = width;
    m_nIFD1ImageHeight = height;
    return 0;
}

// --- DNG screennail -----------------------------------------------------------------------------

int16_t QelZTiffExif::SetScreennailForDNG(uint8_t flag, const QelZBuffer<uint8_t>& data,
                                          const QelZTiffExifIFD& ifd) {
    m_bScreennailForDNG = flag != 0;
    if (&data != &m_ScreennailForDNGData) m_ScreennailForDNGData = data;
    if (&ifd != &m_ScreennailForDNGIFD) m_ScreennailForDNGIFD = ifd;
    return 0;
}

uint8_t QelZTiffExif::GetScreennailForDNG() const { return m_bScreennailForDNG ? 1 : 0; }

// --- ICC profile and colour profile ---------------------------------------------------------

const QelZBuffer<uint8_t>* QelZTiffExif::GetICCProfile() const {
    return m_ICCProfile.GetCount() > 0 ? &m_ICCProfile : nullptr;
}

int16_t QelZTiffExif::SetICCProfile(const void* data, int32_t length) {
    if (!data || length <= 0) {
        m_ICCProfile.DeleteFunc();
        return 0;
    }
    QelZBuffer<uint8_t> copy;
    if (!copy.New(length)) return -1;
    std::memcpy(copy.GetData(), data, size_t(length));
    m_ICCProfile = copy;
    return m_ICCProfile.GetCount() == length ? 0 : -1;
}

int16_t QelZTiffExif::SetICCProfile(const QelZBuffer<uint8_t>* profile) {
    if (!profile) {
        m_ICCProfile.DeleteFunc();
        return 0;
    }
    if (profile == &m_ICCProfile) return 0;
    m_ICCProfile = *profile;
    return m_ICCProfile.GetCount() == profile->GetCount() ? 0 : -1;
}

const QelZColorProfile* QelZTiffExif::GetProfile() const { return &m_Profile; }

int16_t QelZTiffExif::SetProfile(const QelZColorProfile* profile) {
    if (profile) {
        if (profile != &m_Profile) m_Profile = *profile;
    } else {
        m_Profile.Init();
    }
    return 0;
}

// --- XMP packet -----------------------------------------------------------------------------

void QelZTiffExif::SetXMPMetadata(const QelZBuffer<uint8_t>& packet) {
    if (&packet != &m_XMPMetadata) m_XMPMetadata = packet;
}

uint8_t QelZTiffExif::IsXMPMetadataExist() const { return m_XMPMetadata.GetCount() > 0 ? 1 : 0; }

int16_t QelZTiffExif::GetXMPMetadata(QelZBuffer<uint8_t>* out) const {
    if (!out) return -1;
    if (m_XMPMetadata.GetCount() > 0) {
        if (out != &m_XMPMetadata) {
            *out = m_XMPMetadata;
            if (out->GetCount() != m_XMPMetadata.GetCount()) return -1;
        }
        return 0;
    }
    QelZTiffExifTag tag;
    if (SearchTag(&tag, 0, kTagXMP) != 0) return -1;
    if (tag.m_FieldType != QelZTiffExifTypeDefine::TYPE_BYTE || !tag.IsBound()) return -1;
    return tag.GetBYTE(out);
}

// --- IPTC record ----------------------------------------------------------------------------

QelZIptcRecord* QelZTiffExif::GetIPTCRecord() const {
    return m_pIptcRecord ? m_pIptcRecord->Dup() : nullptr;
}

int16_t QelZTiffExif::SetIPTCRecord(const QelZIptcRecord* record) {
    if (record && record == m_pIptcRecord) return 0;  // the record held already
    QelZIptcRecord* copy = nullptr;
    if (record) copy = record->Dup();
    delete m_pIptcRecord;
    m_pIptcRecord = copy;
    return record && !copy ? int16_t(-1) : int16_t(0);
}

uint8_t QelZTiffExif::IsIPTCRecordLONG() const { return m_bIPTCRecordLONG ? 1 : 0; }

int16_t QelZTiffExif::SetIPTCRecordLONG(uint8_t isLong) {
    m_bIPTCRecordLONG = isLong != 0;
    return 0;
}
