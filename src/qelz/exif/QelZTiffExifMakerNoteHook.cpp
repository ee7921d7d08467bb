// The plain model's maker-note step at the end of a read.
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifTools.h"

int16_t QelZTiffExif::EnableReadMakerNote(uint8_t enable) {
    m_bReadMakerNote = enable != 0;
    return 0;
}

uint8_t QelZTiffExif::IsReadMakerNote() const { return m_bReadMakerNote ? 1 : 0; }

int16_t QelZTiffExif::ReadMakerNote(QelZStorage* s) {
    if (GetObjectType() != 0) return 0;
    const auto kind = GetFileKind();
    if (kind != QelZPathSpecTypeDefine::FILEKIND_TIFF && kind != QelZPathSpecTypeDefine::FILEKIND_JPEG)
        return 0;
    QelZObjContainer<QelZTiffExifWithMakerNote> holder;
    if (QelZTiffExifTools::CreateTiffExifMakerNote(this, s, &holder) == 0)
        SetTiffExifMakerNote(holder);
    return 0;
}
