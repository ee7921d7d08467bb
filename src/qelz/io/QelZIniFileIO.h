// QelZIniFileIO: the in-memory form of an ini-style text document: an ordered list of named
// sections (QelZIniFileIOSection), each an ordered list of key/value items. Parameter files,
// presets, settings and histories are read and written through it.
//
// Written form, byte for byte: for each section "[name]", then one "key=value" line per item;
// every line ends with the stream tools' end-of-line text (a single line feed); optionally the
// line "[END_OF_INIFILE_AREA]" after the last section. What follows that marker line belongs to
// the caller: reading stops there and leaves the stream at the first byte behind it.
//
// Accepted form: lines end at CR, LF, CR LF or LF CR; ";" starts a comment anywhere in a line;
// lines are trimmed of blanks and tabs; lines outside sections, without "=" or with an empty key
// are skipped silently; a repeated key keeps its first position and its last value; a repeated
// section replaces the earlier one in place.
//
// Section names are looked up by text identity (ASCII letter case ignored) by the getters and
// setters that take a section name; keys are compared byte for byte.
//
// A document takes no lock of its own; its users serialise access.
#pragma once

#include <cstdint>

#include "qelz/io/QelZIniFileIOSection.h"
#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZObjContents.h"

class QelZStorage;
class QelZVectorN;
class tOSXFileSpec;

class QelZIniFileIO : public QelZObjContents, public QelZInitFileIOTypeDefine {
public:
    // "END_OF_INIFILE_AREA".
    static const char* const c_pMarkerEndOfIniFileArea;

    QelZIniFileIO();
    // Deep copies of every section in order.
    QelZIniFileIO(const QelZIniFileIO& other);
    QelZIniFileIO& operator=(const QelZIniFileIO& other);
    ~QelZIniFileIO() override;

    // --- Structure and search ------------------------------------------------------------------
    int32_t GetSectionNum() const noexcept { return m_Sections.GetNum(); }
    // The section at index, or null.
    QelZIniFileIOSection* GetSection(int32_t index) noexcept { return m_Sections.Get(index); }
    const QelZIniFileIOSection* GetSection(int32_t index) const noexcept {
        return m_Sections.Get(index);
    }
    // The first section whose name matches (see QelZIniFileIOSection::CompareSectionName); its
    // index goes to *index (-1 when none; untouched for a null name). Null when none matches.
    QelZIniFileIOSection* SearchSection(const char* name, int32_t* index = nullptr,
                                        uint8_t leading = 0, uint8_t identity = 0);
    const QelZIniFileIOSection* SearchSection(const char* name, int32_t* index = nullptr,
                                              uint8_t leading = 0, uint8_t identity = 0) const;
    // A section of the same name (exact bytes) is replaced in place by a copy of section.
    // Otherwise, unless allowNew is 0 (then 0 and no change), a copy is inserted at position
    // (-1 end, 0 front, else behind section position-1; kQelZErrNoInsertPosition when that
    // section does not exist). Null section: -1.
    int16_t SetSection(const QelZIniFileIOSection* section, int32_t position = -1,
                       uint8_t allowNew = 1);
    // kQelZErrNoElement when the index does not exist.
    int16_t DeleteSection(int32_t index);
    // By exact name; -1 when there is none.
    int16_t DeleteSection(const char* name);
    int16_t DeleteSectionAll();

    // Imports every section of source in order. replaceWhole: each replaces the section of its
    // name as a whole (a missing one is appended only when allowNew). Otherwise the items are
    // merged into the section of that name (allow-new 1 for items); a missing section is
    // appended as a copy when allowNew and passed over otherwise. The first non-zero status
    // stops and is returned (merging a source section without items gives -1). A null or empty
    // source: -1.
    int16_t Import(const QelZIniFileIO* source, uint8_t replaceWhole, uint8_t allowNew);

    // --- Streams and files -----------------------------------------------------------------------
    // Empties the document and reads sections from the stream's position up to the end marker or
    // the end of the stream; the stream is then set to the first byte not consumed. 0, or -1
    // when not a single section was read; an item's failing status.
    int16_t Read(QelZStorage* stream);
    // Writes every section and, when endMarker is set and all went well, the marker line. -1 for
    // a document without sections (nothing written); else the first failing write's status.
    int16_t Write(QelZStorage* stream, uint8_t endMarker) const;
    // Reads the file. -1 when no file stream can be made; else the open's or Read's status.
    int16_t ReadFile(const tOSXFileSpec* file);
    // Writes the document without the end marker as the file's new content: the text goes to a
    // new file beside the named one, which is then renamed over it, so a failure never leaves a
    // half-written file or loses the old one. -1 for a null reference or a document without
    // sections (the file is then untouched); else 0 or the file-area status of the failure.
    int16_t WriteFile(const tOSXFileSpec* file) const;

    // --- Items by section name (found by text identity) -------------------------------------------
    // The section's index goes to *sectionIndex (as SearchSection), the item's to *itemIndex;
    // -1 when the section or the item is missing.
    int16_t SearchItem(const char* section, const char* key, QelZString* value = nullptr,
                       int32_t* sectionIndex = nullptr, int32_t* itemIndex = nullptr) const;
    // SetItem(key, value, -1, 1) in the section, which is appended when missing.
    int16_t SetItem(const char* section, const char* key, const char* value);

    // Typed getters (0 when the section or the key is missing); see QelZIniFileIOSection.
    int32_t SearchINT32S(const char* section, const char* key, int32_t* out, int32_t max) const;
    int32_t SearchINT32U(const char* section, const char* key, uint32_t* out, int32_t max) const;
    int32_t SearchFLT64(const char* section, const char* key, double* out, int32_t max) const;
    int32_t SearchVector(const char* section, const char* key, QelZVectorN* out) const;
    int32_t SearchVector(const char* section, const char* key, _QELZVECTOR3* out,
                         int32_t max) const;
    int32_t SearchVector(const char* section, const char* key, _QELZVECTOR2* out,
                         int32_t max) const;
    int32_t SearchBoolean(const char* section, const char* key, uint8_t* out, int32_t max) const;
    template <class T>
    int32_t SearchEnum(const char* section, const char* key, T* out, const _ENUM_TABLE* table,
                       int32_t max) const {
        const QelZIniFileIOSection* s = FindSectionByIdentity(section);
        return s ? s->SearchEnum(key, out, table, max) : 0;
    }

    // Typed setters: the section is appended when missing (-1 when it still cannot be found).
    int16_t SetINT32S(const char* section, const char* key, const int32_t* v, int32_t count,
                      int32_t position = -1);
    int16_t SetINT32S(const char* section, const char* key, int32_t v, int32_t position = -1);
    int16_t SetINT32U(const char* section, const char* key, const uint32_t* v, int32_t count,
                      int32_t position = -1);
    int16_t SetINT32U(const char* section, const char* key, uint32_t v, int32_t position = -1);
    int16_t SetFLT64(const char* section, const char* key, const double* v, int32_t count,
                     int32_t position = -1);
    int16_t SetFLT64(const char* section, const char* key, double v, int32_t position = -1);
    int16_t SetVector(const char* section, const char* key, const QelZVectorN& v,
                      int32_t position = -1);
    int16_t SetVector(const char* section, const char* key, const _QELZVECTOR3* v, int32_t count,
                      int32_t position = -1);
    int16_t SetVector(const char* section, const char* key, const _QELZVECTOR2* v, int32_t count,
                      int32_t position = -1);
    int16_t SetBoolean(const char* section, const char* key, const uint8_t* v, int32_t count,
                       int32_t position = -1);
    int16_t SetBoolean(const char* section, const char* key, uint8_t v, int32_t position = -1);

private:
    const QelZIniFileIOSection* FindSectionByIdentity(const char* name) const;
    // The section found by identity, appended empty when missing; null with *status set when
    // it cannot be had.
    QelZIniFileIOSection* ResumeSection(const char* name, int16_t* status);
    int32_t FindSectionExact(const char* name, uint8_t hash) const;

    QelZListTemplate<QelZIniFileIOSection> m_Sections;
};
