// Interim definitions of the model's reading, writing and thumbnail operations, so that the
// model links while their own files are written. Each group below is removed when its file
// defines it (QelZTiffExifRead.cpp, QelZTiffExifWrite.cpp, QelZTiffExifThumbnail.cpp); this
// file is deleted with the last group. Until then every operation reports failure (-1) or
// "nothing held".
#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/exif/QelZTiffExif.h"

// ---- QelZTiffExifRead.cpp
int16_t QelZTiffExif::Read(QelZStorage*) { return -1; }
int16_t QelZTiffExif::ReadFile(const void*) { return -1; }
int16_t QelZTiffExif::Read4IFDCheck(QelZStorage*, _QELZBOOL, uint8_t) { return -1; }
int16_t QelZTiffExif::GetValidDataLangth(int32_t*) const { return -1; }
int16_t QelZTiffExif::IsValidTIFF(QelZStorage*, int32_t*) { return -1; }
int16_t QelZTiffExif::PreCheckTIFF(const QelZBuffer<uint8_t>&) { return -1; }

// ---- QelZTiffExifWrite.cpp
int16_t QelZTiffExif::Write(QelZStorage*) { return -1; }
int16_t QelZTiffExif::Write(QelZBuffer<uint8_t>*) { return -1; }
int32_t QelZTiffExif::CalcWriteBytes() { return -1; }
int16_t QelZTiffExif::DirectWriteTag(QelZStorage*, const QelZTiffExifTag&, int32_t) { return -1; }
int16_t QelZTiffExif::DirectWriteSubTag(QelZStorage*, const QelZTiffExifTag&, int32_t) { return -1; }
int16_t QelZTiffExif::DirectWriteExifTag(QelZStorage*, const QelZTiffExifTag&, int32_t) { return -1; }
int16_t QelZTiffExif::DirectWriteTagInternal(QelZStorage*, const QelZTiffExifTag&, int32_t, uint8_t,
                                             uint8_t) {
    return -1;
}

// ---- QelZTiffExifThumbnail.cpp
int16_t QelZTiffExif::GetIFD1JpegImage(QelZBuffer<uint8_t>*) const { return -1; }
int16_t QelZTiffExif::SetIFD1JpegImage(const QelZBuffer<uint8_t>*, int32_t, int32_t) { return -1; }
int16_t QelZTiffExif::GetIFD1UncompressedImage(QelZBuffer<uint8_t>*, int32_t*, int32_t*) const {
    return -1;
}
int16_t QelZTiffExif::SetIFD1UncompressedImage(const QelZBuffer<uint8_t>*, int32_t, int32_t, int32_t,
                                               int32_t) {
    return -1;
}
int32_t QelZTiffExif::GetIFD1ImageSize() const { return m_IFD1ImageData.GetCount(); }
uint8_t QelZTiffExif::IsWriteIFD1Image() const { return 0; }
uint8_t QelZTiffExif::IsWriteIFD1JpegImage() const { return 0; }
uint8_t QelZTiffExif::IsWriteIFD1UncompressedImage() const { return 0; }
QelZIptcRecord* QelZTiffExif::GetIPTCRecord() const { return nullptr; }
int16_t QelZTiffExif::SetIPTCRecord(const QelZIptcRecord*) { return -1; }
uint8_t QelZTiffExif::IsIPTCRecordLONG() const { return m_bIPTCRecordLONG ? 1 : 0; }
int16_t QelZTiffExif::SetIPTCRecordLONG(uint8_t) { return -1; }
const QelZColorProfile* QelZTiffExif::GetProfile() const { return &m_Profile; }
int16_t QelZTiffExif::SetProfile(const QelZColorProfile*) { return -1; }
const QelZBuffer<uint8_t>* QelZTiffExif::GetICCProfile() const { return nullptr; }
int16_t QelZTiffExif::SetICCProfile(const void*, int32_t) { return -1; }
int16_t QelZTiffExif::SetICCProfile(const QelZBuffer<uint8_t>*) { return -1; }
int16_t QelZTiffExif::GetXMPMetadata(QelZBuffer<uint8_t>*) const { return -1; }
void QelZTiffExif::SetXMPMetadata(const QelZBuffer<uint8_t>&) {}
uint8_t QelZTiffExif::IsXMPMetadataExist() const { return 0; }
uint8_t QelZTiffExif::GetScreennailForDNG() const { return 0; }
int16_t QelZTiffExif::SetScreennailForDNG(uint8_t, const QelZBuffer<uint8_t>&, const QelZTiffExifIFD&) {
    return -1;
}
