#include "qelz/exif/QelZTiffExifTools.h"

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/runtime/QelZString.h"

int16_t QelZTiffExifTools::CreateTiffExifMakerNote(const QelZTiffExif* model, QelZStorage* storage,
                                                   QelZObjContainer<QelZTiffExifWithMakerNote>* out) {
    if (!model || !storage || !out) return -1;
    QelZString make;
    if (model->GetMake(&make, 0) != 0) return -1;
    QelZTiffExifTag note;
    if (model->SearchExifTag(&note, 0, 37500) != 0) return -1;
    if (note.m_nCount == 0 || note.GetValueBytes() <= 0) return -1;
    // No maker's reader is available: the model keeps no attached maker note.
    return -1;
}
