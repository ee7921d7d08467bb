#include "qelz/exif/QelZTiffExifTools.h"

#include <strings.h>

#include <new>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifQEL.h"
#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/runtime/QelZString.h"

int16_t QelZTiffExifTools::CreateTiffExifMakerNote(const QelZTiffExif* model, QelZStorage* storage,
                                                   QelZObjContainer<QelZTiffExifWithMakerNote>* out) {
    if (!model || !storage || !out) return -1;
    QelZString make;
    if (model->GetMake(&make, 0) != 0) return -1;
    QelZTiffExifTag note;
    if (model->SearchExifTag(&note, 0, QelZTiffExifWithMakerNote::kMakerNoteTagID) != 0) return -1;
    const int32_t length = note.GetValueBytes();
    const uint8_t* bytes = note.GetValuePtr();
    if (note.m_nCount == 0 || length <= 0 || !bytes) return -1;

    QelZTiffExifWithMakerNote* reader = nullptr;
    try {
        if (length > 12 && strncasecmp(reinterpret_cast<const char*>(bytes), "QELMAKERNOTE", 12) == 0)
            reader = new QelZTiffExifQEL(*model);
    } catch (...) {
        reader = nullptr;
    }
    // No reader of a camera maker's notes is available yet: such notes are left unread.
    if (!reader) return -1;

    QelZObjContainer<QelZTiffExifWithMakerNote> holder(reader);
    const int16_t st = QelZTiffExifWithMakerNote::PrepareMakerNoteReader(
        reader, storage, bytes, length, model->GetTiffHeaderOffset(), note.m_nValueOffset);
    if (st != 0) return st > 0 ? -1 : st;
    *out = holder;
    return 0;
}

