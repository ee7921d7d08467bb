#include "qelz/exif/QelZTiffExifTools.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifQEL.h"
#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/makernote/QelZTiffExifCanon.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/makernote/QelZTiffExifMinolta.h"
#include "qelz/makernote/QelZTiffExifNikon.h"
#include "qelz/makernote/QelZTiffExifOlympus.h"
#include "qelz/makernote/QelZTiffExifSonyARW.h"
#include "qelz/runtime/QelZString.h"

namespace {

enum class Maker { None, Canon, Nikon, Korvan, Olympus, Minolta, Sony };

// Each maker's Make text and the number of its leading characters compared, case-blind. The
// lengths are the established ones and are kept as they are: "KORVAN" over 5 and "OLYMPUS"
// over 6, so "OLYMPUS OPTICAL CO.,LTD" and "OLYMPUS IMAGING CORP." both match.
struct MakePrefix {
    const char* text;
    size_t length;
    Maker maker;
};
constexpr MakePrefix kMakePrefixes[] = {
    {"CANON", 5, Maker::Canon},
    {"NIKON", 5, Maker::Nikon},
    {"KORVAN", 5, Maker::Korvan},
    {"ZANDREL", 6, Maker::Korvan},
    {"OLYMPUS", 6, Maker::Olympus},
    {"Minolta Co., Ltd.", 17, Maker::Minolta},
    {"KONICA MINOLTA", 14, Maker::Minolta},
    {"SONY", 4, Maker::Sony},
};

Maker MakerOf(const char* make) {
    if (!make) return Maker::None;
    const size_t have = std::strlen(make);
    for (const auto& p : kMakePrefixes)
        if (have >= p.length && strncasecmp(make, p.text, p.length) == 0) return p.maker;
    return Maker::None;
}

QelZTiffExifWithMakerNote* NewReader(Maker maker, const QelZTiffExif& model) {
    switch (maker) {
    case Maker::Canon: return new QelZTiffExifCanon(model);
    case Maker::Nikon: return new QelZTiffExifNikon(model);
    case Maker::Korvan: return new QelZTiffExifKorvan(model);
    case Maker::Olympus: return new QelZTiffExifOlympus(model);
    case Maker::Minolta: return new QelZTiffExifMinolta(model);
    case Maker::Sony: return new QelZTiffExifSonyARW(model);
    case Maker::None: break;
    }
    return nullptr;
}

}  // namespace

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
        else
            reader = NewReader(MakerOf(static_cast<const char*>(make)), *model);
    } catch (...) {
        reader = nullptr;
    }
    if (!reader) return -1;

    QelZObjContainer<QelZTiffExifWithMakerNote> holder(reader);
    // A header the reader refuses (a negative judgement) leaves the note as plain bytes.
    const int16_t st = QelZTiffExifWithMakerNote::PrepareMakerNoteReader(
        reader, storage, bytes, length, model->GetTiffHeaderOffset(), note.m_nValueOffset);
    if (st != 0) return st > 0 ? -1 : st;
    *out = holder;
    return 0;
}
