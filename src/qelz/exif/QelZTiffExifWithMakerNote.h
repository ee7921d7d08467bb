// The TIFF/Exif model extended by the camera maker's note: one more directory, read from and
// written into the Exif MakerNote tag (37500, UNDEFINED), and the hooks through which each maker's
// reader tells how its note starts (header), where its value offsets count from (origin) and in
// which byte order it is stored. Every maker's reader and the system's own note derive from this
// class and override only the hooks.
//
// Writing re-encodes the note in the byte order of the file that holds it and re-bases its
// offsets on the position the writer gives the MakerNote value, so a note that was read, edited
// or built from scratch reaches output files intact.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExif.h"

class QelZTiffExifWithMakerNote : public QelZTiffExif {
public:
    // The MakerNote tag and its field type.
    static constexpr uint16_t kMakerNoteTagID = 37500;

    // Empty model and note; big-endian note; the model does not look for a nested maker note.
    QelZTiffExifWithMakerNote();
    // The plain model's directories and blocks, an empty note in the model's byte order.
    explicit QelZTiffExifWithMakerNote(const QelZTiffExif& plain);
    QelZTiffExifWithMakerNote(const QelZTiffExifWithMakerNote& src);
    ~QelZTiffExifWithMakerNote() override;

    // ---- Overrides of the model ----

    // The model's byte ranges, then the note's header and directory.
    int16_t MakeDumpMapping(QelZMapAnalize* map) const override;
    // 10.
    int32_t GetObjectType() const override;
    // The model's read; then, unless the note was pre-read, ReadMakerNote (its result ignored).
    int16_t Read(QelZStorage* s) override;
    // Writes the model with the note re-encoded in the model's byte order; two passes, since the
    // note's offsets depend on where the writer puts it. Without a note (nothing to build) the
    // MakerNote tag is removed from Exif IFD 0 and the model is written once.
    int16_t Write(QelZStorage* s) override;
    using QelZTiffExif::Write;
    // The model's byte count with the MakerNote tag at its final size.
    int32_t CalcWriteBytes() override;
    // The model's dump, then the note's tags when a tag-name table is set.
    int16_t Dump(DumpPutsFunc puts, void* context) const override;
    // The model's judgement; an undecided colour space counts as Adobe RGB (2), as the
    // interoperability index "R03" gives it.
    int32_t JudgeColorSpace() const override;
    // The model's data length, raised to the end of the maker note's data.
    int16_t GetValidDataLangth(int32_t* out) const override;
    // Finds the note in the Exif directories and reads its directory; on any failure the note
    // is left empty. A note whose directory's entries run past the note's bytes fails. -1 when no Exif directory holds a note of this maker.
    int16_t ReadMakerNote(QelZStorage* s) override;
    // The model's erase; then all maker-note tags are removed.
    int16_t EraseMorvelinInfoCommon() override;

    // ---- Maker-note hooks, in table order ----

    // Bytes from the first byte of the MakerNote value to the note's directory; negative when the
    // bytes are not this maker's note; 0x7fffffff when they are but cannot be read.
    virtual int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) = 0;
    // The header length written in front of the directory.
    virtual int32_t GetMakerNoteHeaderBytes() const = 0;
    // Writes GetMakerNoteHeaderBytes() header bytes to out.
    virtual int16_t MakeMakerNoteHeader(void* out) const = 0;
    // Header plus directory into *out; base is the origin's position relative to the first byte
    // of the MakerNote value.
    virtual int16_t MakeMakerNote(QelZBuffer<uint8_t>* out, int32_t base);
    // Stream position the note's value offsets count from; here the TIFF header, as in Exif.
    virtual int32_t GetMakerNoteDefineOrigin(int32_t tiffHeaderPos, int32_t valueOffset) const;
    // The MakerNote tag (37500, UNDEFINED) holding MakeMakerNote's bytes.
    virtual int16_t MakeMakerNoteTag(QelZTiffExifTag* out, int32_t base);
    // The model's assignment, then the note's directory, origin, byte order, pre-read flag and
    // dump table.
    virtual QelZTiffExifWithMakerNote& operator=(const QelZTiffExifWithMakerNote& src);
    using QelZTiffExif::operator=;
    virtual uint8_t IsMakerNoteIndeanBig() const;
    virtual uint16_t GetMakerNoteTagCount() const;
    // The tag at index in directory order; -1 outside 0 to count - 1.
    virtual int16_t GetMakerNoteTag(QelZTiffExifTag* out, int32_t index) const;
    virtual int16_t SearchMakerNoteTag(QelZTiffExifTag* out, uint16_t id) const;
    // Index-taking operations accept only the note's directory 0.
    virtual int16_t SearchMakerNoteSingleValue(int32_t* out, int32_t ifdIndex, uint16_t id) const;
    virtual int16_t InsertOrReplaceMakerNoteTag(const QelZTiffExifTag& tag, int32_t ifdIndex);
    // 1 when there is no such tag.
    virtual int16_t SearchAndDeleteMakerNoteTag(int32_t ifdIndex, uint16_t id);
    virtual int16_t DeleteMakerNoteTagAll();
    virtual int16_t SetMakerNoteTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table);
    virtual const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetMakerNoteTagDumpStringTbl() const;
    // Reads the note's directory at the stream's position with the given byte order and origin;
    // on success marks the note pre-read and records origin and byte order.
    virtual int16_t PreReadMakerNote(QelZStorage* s, uint8_t bigEndian, int32_t origin,
                                     uint8_t skipBadEntries, int32_t valueOffsetAdjustment,
                                     uint8_t readValues);

    // The origin recorded by the last read or write.
    int32_t GetMakerNoteOrigin() const noexcept { return m_MakerNoteOrigin; }

    // Attaches a reader to a note found in a model: takes the reader's byte order, header length
    // (JudgeMakerNoteHeader of the note's bytes) and origin, positions the stream at the note's
    // directory (checked against the stream) and pre-reads it. valueOffset is the note value's
    // position relative to tiffHeaderPos. 0; 1 for a note that is not the reader's, whose
    // directory's entries do not fit in the note's bytes or whose directory lies outside the
    // stream; -1 for missing arguments; or the pre-read's status.
    static int16_t PrepareMakerNoteReader(QelZTiffExifWithMakerNote* reader, QelZStorage* s,
                                          const uint8_t* bytes, int32_t length,
                                          uint32_t tiffHeaderPos, int32_t valueOffset);

protected:
    int32_t m_MakerNoteOrigin;
    QelZTiffExifIFD m_MakerNoteIFD;
    bool m_bMakerNoteIndeanBig;
    bool m_bMakerNotePreRead;
    const QelZTiffExifTypeDefine::_TAG_STRING_TBL* m_pMakerNoteTagDumpStringTbl;  // not owned
};
