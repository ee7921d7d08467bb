// The real files of the samples folder that the Fuji and Olympus readers take: RAF and ORF files
// by extension or first bytes, and every JPEG and TIFF whose Make begins "OLYMPUS" or whose note
// begins "FUJIFILM", with the reader attached to its note as the maker-note factory would.
#pragma once

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/makernote/QelZTiffExifFuji.h"
#include "qelz/makernote/QelZTiffExifOlympus.h"
#include "qelz/runtime/QelZString.h"
#include "support/TestSupport.h"

namespace mnote_test {

inline std::vector<uint8_t> ReadSample(const std::string& path) {
    const std::string s = morvelin_test::ReadWholeFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline std::vector<std::string> FilesByExtensionOrContent(const std::vector<std::string>& exts, size_t n,
                                                          bool (*accept)(const std::string& head)) {
    std::vector<std::string> files = morvelin_peer::SampleFiles(exts);
    for (const std::string& f : morvelin_peer::SampleFilesByContent(n, accept))
        if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
    return files;
}

inline std::vector<std::string> RafFiles() {
    return FilesByExtensionOrContent({"raf"}, 16, [](const std::string& h) { return h.rfind("FUJIFILMCCD-RAW", 0) == 0; });
}

inline std::vector<std::string> OrfFiles() {
    return FilesByExtensionOrContent({"orf"}, 4, [](const std::string& h) {
        return h.rfind("IIRO", 0) == 0 || h.rfind("MMOR", 0) == 0 || h.rfind("IIRS", 0) == 0;
    });
}

enum class NoteMaker { kNone, kOlympus, kFuji };

// A JPEG or TIFF file read into a plain model, and the reader its note goes to.
struct NoteFile {
    std::string path;
    NoteMaker maker = NoteMaker::kNone;
};

inline bool JpegOrTiffHead(const std::string& h) {
    return h.rfind("\xFF\xD8", 0) == 0 || h.rfind(std::string("II*\0", 4), 0) == 0 ||
           h.rfind(std::string("MM\0*", 4), 0) == 0;
}

inline NoteMaker MakerOfModel(const QelZTiffExif& plain) {
    QelZBuffer<uint8_t> note;
    int32_t at = 0;
    if (plain.GetExifMakerNote(&note, &at) == 0 && note.GetCount() >= 8 && std::memcmp(note.GetData(), "FUJIFILM", 8) == 0)
        return NoteMaker::kFuji;
    QelZString make;
    if (plain.GetMake(&make, 0) == 0 && strncasecmp(static_cast<const char*>(make), "OLYMPUS", 7) == 0)
        return NoteMaker::kOlympus;
    return NoteMaker::kNone;
}

inline std::vector<NoteFile> OlympusAndFujiNoteFiles(bool jpegOnly = false) {
    std::vector<NoteFile> out;
    for (const std::string& path : morvelin_peer::SampleFilesByContent(4, JpegOrTiffHead)) {
        std::vector<uint8_t> bytes = ReadSample(path);
        if (jpegOnly && !(bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)) continue;
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        exif_test::MemoryStream s(bytes);
        if (plain.Read(&s) != 0) continue;
        const NoteMaker maker = MakerOfModel(plain);
        if (maker != NoteMaker::kNone) out.push_back({path, maker});
    }
    return out;
}

// The reader of the maker constructed from the plain model and attached to its note. status: 0,
// 1 when the file has no note the reader takes, or the pre-read's status.
inline std::unique_ptr<QelZTiffExifWithMakerNote> AttachReader(const QelZTiffExif& plain, QelZStorage* s,
                                                               NoteMaker maker, int16_t* status) {
    std::unique_ptr<QelZTiffExifWithMakerNote> r;
    if (maker == NoteMaker::kFuji)
        r.reset(new QelZTiffExifFuji(plain));
    else
        r.reset(new QelZTiffExifOlympus(plain));
    QelZBuffer<uint8_t> note;
    int32_t valueOffset = 0;
    *status = 1;
    if (plain.GetExifMakerNote(&note, &valueOffset) != 0 || note.GetCount() < 1) return r;
    *status = QelZTiffExifWithMakerNote::PrepareMakerNoteReader(r.get(), s, note.GetData(), note.GetCount(),
                                                                plain.GetTiffHeaderOffset(), valueOffset);
    return r;
}

}  // namespace mnote_test
