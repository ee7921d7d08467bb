// The maker-note factory: chooses and builds the camera maker's reader for a plain model.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZObjContainer.h"

class QelZStorage;
class QelZTiffExif;
class QelZTiffExifWithMakerNote;

class QelZTiffExifTools {
public:
    QelZTiffExifTools() = delete;

    // 0 and a new reader in *out, or -1: the model needs a Make text and a non-empty tag 37500
    // in Exif IFD 0, and a reader for that maker. A note beginning "QELMAKERNOTE" (case-blind,
    // more than 12 bytes) gets the system's own reader; otherwise the Make chooses, case-blind
    // over a fixed prefix: Canon, Nikon, Korvan and Zandrel, Olympus, Minolta and Konica Minolta,
    // Sony. An unknown Make, or a note whose header the reader refuses, gives -1 and no reader.
    static int16_t CreateTiffExifMakerNote(const QelZTiffExif* model, QelZStorage* storage,
                                           QelZObjContainer<QelZTiffExifWithMakerNote>* out);
    // A new Korvan reader (the firm's notes kept in DNGPrivateData, Zandrel's too), built from
    // the model and owned by the caller; null when it cannot be allocated. Defined with the
    // reader.
    static QelZTiffExifWithMakerNote* CreateKorvanMakerNote(const QelZTiffExif& model);
};
