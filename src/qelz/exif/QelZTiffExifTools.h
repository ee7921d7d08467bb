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
    // in Exif IFD 0, and a reader for that maker. No camera readers are registered yet, so
    // every note is answered with -1 for now.
    static int16_t CreateTiffExifMakerNote(const QelZTiffExif* model, QelZStorage* storage,
                                           QelZObjContainer<QelZTiffExifWithMakerNote>* out);
};
