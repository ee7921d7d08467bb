// QelYPathSpecA: one file named by its absolute path: a folder (QelYPathSpecDirA) and a file
// name (QelYPathSpecFile) whose extension carries the file kind and the application file-kind
// id. Beside them it keeps the platform file reference of the file (the folder's reference as
// parent and the file name), which the file operations and file streams work through; setters
// of the folder or name bring it in step whenever the folder exists on disk.
//
// Text identity is exact: letter case matters in folders, base names and extensions.
#pragma once

#include <cstdint>

#include "host/tOSXFileSpec.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "qelz/runtime/QelZDateTime.h"
#include "qelz/runtime/QelZString.h"
#include "qely/QelYPathSpecBase.h"
#include "qely/QelYPathSpecDirA.h"
#include "qely/QelYPathSpecFile.h"

class QelYPathSpecR;
class QelZStorageFile;
template <class T>
class QelZObjContainer;

class QelYPathSpecA : public QelYPathSpecBase {
public:
    // Status of Read when it meets a record of tag "1".
    static constexpr int16_t kReadStopRecord = -3;

    QelYPathSpecA() = default;
    // Copies folder, name, kind, reference and size.
    QelYPathSpecA(const QelYPathSpecA& other);
    // The file name in the folder; the reference is synchronised.
    QelYPathSpecA(const QelYPathSpecDirA& folder, const QelYPathSpecFile& name);
    // The relative path below the folder: folder = folder + its folder part (resolved), name =
    // its file part; the reference is synchronised.
    QelYPathSpecA(const QelYPathSpecDirA& folder, const QelYPathSpecR& rel);
    QelYPathSpecA& operator=(const QelYPathSpecA& other);
    ~QelYPathSpecA() override = default;

    // --- Setting and reading parts ------------------------------------------------------------
    // Null: Reset, 0. When path (unchanged) names something that exists: Set(reference) of it.
    // Otherwise the path is reset and split at its last "/" (none: -1, the path stays empty):
    // the name after it (its refusal is returned) and the folder up to it (QelYPathSpecDirA::Set,
    // which resolves the folder on its own). The reference is then rebuilt on demand.
    int16_t Set(const char* path);
    // Reference = ref; folder = the reference's folder (a folder reference: that folder itself);
    // name = the reference's name (a folder's own name for a folder reference). 1 for an empty
    // reference (the folder and name are then left as they were); else the name's status.
    int16_t Set(const tOSXFileSpec& ref);
    // Empties the folder's text, the name and kind, and the own reference (the folder's
    // reference stays).
    void Reset();
    // Each sets its part and synchronises the reference; 0 or the name's refusal.
    int16_t SetFileName(const char* name);
    int16_t SetBaseName(const char* base);
    int16_t SetKind(const QelYPathSpecFileKind& kind);
    // No synchronisation: the id and the letter case of the extension are not part of the
    // reference.
    int16_t SetAppFileKindID(_APPFILEKIND_ID id) { return m_File.SetAppFileKindID(id); }
    _APPFILEKIND_ID GetAppFileKindID() const { return m_File.GetAppFileKindID(); }
    void MakeUpperKind() { m_File.MakeUpperKind(); }
    void MakeLowerKind() { m_File.MakeLowerKind(); }
    QelZString GetFileName() const { return m_File.GetFileName(); }
    // The base name; with withFolder nonzero and a valid folder, the folder's access form, "\",
    // then the base name.
    QelZString GetBaseName(uint8_t withFolder = 0) const;
    const QelYPathSpecFileKind& GetKind() const { return m_File.GetKind(); }
    operator QelYPathSpecFile() const { return m_File; }
    operator QelYPathSpecDirA() const { return m_DirA; }
    const QelYPathSpecDirA& GetDirA() const { return m_DirA; }
    const QelYPathSpecFile& GetFile() const { return m_File; }
    // The base name is not empty and the folder is valid.
    bool IsValid() const;

    // --- Comparison, text forms and storage --------------------------------------------------
    // Two invalid paths are equal; otherwise folders and file names are compared.
    bool operator==(const QelYPathSpecA& other) const;
    bool operator!=(const QelYPathSpecA& other) const { return !(*this == other); }
    // Orders GetBaseName(1) of both paths: 0 only when the texts are the same bytes (one file
    // base name in one folder, whatever the extension); otherwise the order ignoring ASCII letter
    // case, bytes deciding between texts that differ only in case.
    int32_t CompareBaseName(const QelYPathSpecA& other) const;
    // Width negative: the folder's whole text, "\", the file name. Otherwise f = the file name's
    // display text for width; f alone when fewer than 2 characters of width remain beside it,
    // else the folder's display text for the rest less one, "\", f.
    QelZString GetDisplayString(int32_t width) const;
    // serialised 0: Set(text). Otherwise reads serialised path records one after another: every
    // "0" record sets the whole path again; a record with another tag gives -1, a "1" record
    // kReadStopRecord, a failing Set its status; a record cut short ends the reading with 0.
    int16_t Read(const char* text, uint8_t serialised);
    // out = folder text followed by the file name, or with serialised nonzero its serialised
    // record of tag "0" (empty for an empty text or one over 4095 bytes). Returns 0.
    int16_t Write(QelZString* out, uint8_t serialised) const;

    // The own reference, rebuilt from the folder's text and the file name when its parent folder
    // does not exist.
    const tOSXFileSpec& GetOSXFSObject() const;
    const tOSXFileSpec& GetFileAccessObject() const { return GetOSXFSObject(); }
    // A new file stream on the file, not yet opened; the caller owns it. Null when none could
    // be made.
    QelZStorageFile* CreateStorageFile() const;
    // The holder adopts a new stream on the file (letting go of the one it held): 0, or -1 when
    // no stream could be made or the holder is null (the holder is then untouched).
    int16_t CreateStorageFile(QelZObjContainer<QelZStorageFile>* holder) const;
    // When the reference names something that exists, renames it on disk to to's file name
    // (never replacing an existing object): 0, or 1 on any failure. This path keeps its name.
    int16_t Rename(const QelYPathSpecA& to) const;
    // The file's modification time; unset (-1) unless the path is valid and names something that
    // exists.
    QelZDateTime GetUpdateDateTime() const;
    // The modification time of what the reference names, from its local date record; unset
    // (-1) when its dates cannot be read.
    static QelZDateTime GetModifyDateTime(const tOSXFileSpec& ref);
    // Points the own reference at the file name in the folder when the folder exists on disk
    // as a folder (whether or not the file does); otherwise leaves it as it was.
    void SyncMacFileSpecObject();

    int32_t GetDriveNumber() const { return -1; }
    int32_t GetAttribute() const { return 0; }
    // An empty key (both words 0).
    QelZCacheManKey GetCacheManKey() const { return QelZCacheManKey(); }

    // Size slot of listings (all bits set: no size). 0 after construction, carried by copies;
    // the path classes never set it.
    uint64_t m_nFileSize = 0;

private:
    QelYPathSpecDirA m_DirA;
    QelYPathSpecFile m_File;
    mutable tOSXFileSpec m_Spec;
};
