// QelYPathSpecUtil: static operations on files named by the path classes (QelYPathSpecA for a
// file, QelYPathSpecDirA for a folder): existence, creation, deletion, sizes, temporary
// folders, path comparison, the thumbnail companion of an image, folder searches by file kind
// and by base name, moving files to the trash, copying and moving groups of files, and renaming
// a file together with its companions.
//
// Statuses are small positive numbers: 0 success, 1 a folder that cannot be enumerated or
// created or a rename that fails, 1001 nothing found or the folder is missing, 1003 a target
// name already taken; the trash, copy and move operations report 0 or -1.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZString.h"
#include "qely/QelYPathSpecA.h"
#include "qely/QelYPathSpecDirA.h"
#include "qely/QelYPathSpecFileKind.h"
#include "qely/QelYPathSpecTypeDefine.h"

class CWnd;

class QelYPathSpecUtil : public QelYPathSpecTypeDefine {
public:
    QelYPathSpecUtil() = delete;

    static constexpr int16_t kStatusFailed = 1;       // cannot enumerate or create; rename failed
    static constexpr int16_t kStatusNotFound = 1001;  // nothing found, or no such folder
    static constexpr int16_t kStatusNameTaken = 1003; // a target name is already taken

    // How Rename writes the extensions of the renamed files.
    enum QELYSPEC_EXT_CASE : int32_t {
        QELYSPEC_EXT_CASE_KEEP = 0,
        QELYSPEC_EXT_CASE_UPPER = 1,
        QELYSPEC_EXT_CASE_LOWER = 2,
    };
    // Flags of the toolkit's signatures; not used.
    enum _CREATE_FILE_FLAG : int32_t { CREATE_FILE_DEFAULT = 0 };
    enum _CREATE_FILE_ATTRIBUTE : int32_t { CREATE_FILE_ATTRIBUTE_NORMAL = 0 };
    enum _CREATE_FILE_FILEFLAG : int32_t { CREATE_FILE_FILEFLAG_NONE = 0 };
    enum _RENAME_FILE_FILEFLAG : int32_t { RENAME_FILE_FILEFLAG_NONE = 0 };

    // --- One file ------------------------------------------------------------------------------
    // A file or a folder exists at the path.
    static bool IsExistFile(const QelYPathSpecA& path);
    static bool IsValidFile(const QelYPathSpecA& path) { return IsExistFile(path); }
    // Deletes the file at once (not to the trash): true when it was deleted; false for a missing
    // file and for a path that names a folder.
    static bool DeleteFile(const QelYPathSpecA& path);
    // Creates an empty file unless something exists there; always 0.
    static int16_t CreateFile(const QelYPathSpecA& path,
                              _CREATE_FILE_FLAG flag = CREATE_FILE_DEFAULT);
    // The file's length, its low 32 bits as a signed value; -1 when it cannot be had.
    static int32_t GetFileSize(const QelYPathSpecA& path);
    // The whole length; all bits set when it cannot be had.
    static uint64_t GetFileSize64U(const QelYPathSpecA& path);
    // Asks the date service to stamp the file(s) with the current time. File times are not
    // written on this platform: -1 for one path, 0 for a list.
    static int16_t SetFileUpdateTime(const QelYPathSpecA& path);
    static int16_t SetFileUpdateTime(const QelZListTemplate<QelYPathSpecA>& paths);

    // --- Folders -------------------------------------------------------------------------------
    // The user's private temporary-items folder (created when missing): the folder's status of
    // the assignment; -1 for a null argument or when the folder cannot be had.
    static int16_t GetOSTemporaryDirA(QelYPathSpecDirA* folder);
    // The value of the first "tmp=" or "temp=" entry (letter case ignored) of a null-terminated
    // environment block that the folder accepts: 0; -1 when no entry matched (or for null
    // arguments); the last assignment's status when entries matched but none was accepted.
    static int16_t GetTemporaryDirA(QelYPathSpecDirA* folder, char* const* entries);
    // The compatibility layer has no full-path service: always -1, folder unchanged.
    static int16_t GetCurrentDirectoryA(QelYPathSpecDirA* folder);

    // --- Comparison and names -------------------------------------------------------------------
    // Compares two UTF-8 path texts with ASCII letters in one case: 0 when equal, negative or
    // positive as a sorts before or after b (bytes compared as unsigned values, so the order is
    // that of the characters). Null counts as empty.
    static int CompFilePath(const char* a, const char* b);
    // Not offered: false, false, -1 (handle untouched).
    static bool IsValidDirectory(const QelYPathSpecDirA&) { return false; }
    static bool IsAbsolutePath(const char*) { return false; }
    static int16_t CreateFileNoClose(const QelYPathSpecA&, _CREATE_FILE_FLAG,
                                     _CREATE_FILE_ATTRIBUTE, _CREATE_FILE_FILEFLAG, void*&) {
        return -1;
    }
    // The thumbnail companion of an image: the same folder and base name with the extension
    // "thm". When a companion exists whose extension is "thm" in another letter case (the
    // "IMG_0001.THM" of a camera), that file is the result; otherwise the lower-case name.
    // A name without an extension (no dot, or a dot at its end) gives the path itself.
    static QelYPathSpecA MakeTHM(const QelYPathSpecA& path);
    // "Tiff Image", "Jpeg Image", "Digital Negative" ...; "Unknown" for other ids.
    static QelZString GetFileKindDescriptionString(_APPFILEKIND_ID id);
    // One serialised path record of the text: the tag character, the length as three upper-case
    // hexadecimal digits, then the text; the empty string for an empty text or one longer than
    // 4095 bytes (QelYPathSpecBasicFunctions::CreateSerializeString).
    static QelZString CreateSerializeString(unsigned char tag, const QelZString& text);

    // --- Several files ---------------------------------------------------------------------------
    // Moves the files to the user's trash (QelYTrash). Files that no longer exist are skipped.
    // 0, or -1 when any existing file could not be moved. Window, message and flags are not
    // used.
    static int16_t DeleteFiles(const QelZListTemplate<QelYPathSpecA>& files, CWnd* parent,
                               QelZString message, uint16_t flags);
    // Copies (copy nonzero) or moves the files into the folder under their own names, replacing
    // files of those names there. Missing sources are skipped. 0, or -1 when the folder is
    // missing or any existing file could not be copied or moved.
    static int16_t CopyMoveFiles(const QelZListTemplate<QelYPathSpecA>& files,
                                 const QelYPathSpecDirA& folder, CWnd* parent, QelZString message,
                                 uint8_t copy);
    // Copies or moves each source into the folder of the target at the same position, in two
    // groups: images (every known kind) go to the image destination, the sidecar parameter and
    // developed-thumbnail files (kinds 500 to 503 and 510) to the sidecar destination, which is
    // created first with its missing parents; files of unknown kind are left alone. Each group's
    // destination is the folder of the target of the last source that joined it. 0 when there
    // is nothing to do; 1 when a sidecar folder cannot be created (nothing copied or moved);
    // -1 when fewer targets than sources are given; otherwise the result of the sidecar group
    // when it has files, else that of the image group.
    static int16_t CopyMoveFiles(const QelZListTemplate<QelYPathSpecA>& sources,
                                 const QelZListTemplate<QelYPathSpecA>& targets, CWnd* parent,
                                 QelZString message, uint8_t copy, uint8_t flag);
    // Gives the file and every file beside it with the same base name the new base name, each
    // keeping its own extension (in upper or lower case when extCase asks). 1 when the folder
    // cannot be enumerated, when the new name could leave the folder (a "/", ".", ".." or an
    // empty name) or when a rename fails (earlier renames stay); 1003, with nothing renamed,
    // when any target name is taken or two files would get the same name; else 0. A rename
    // never replaces an existing file.
    static int16_t Rename(QelYPathSpecA path, const char* newBaseName, QELYSPEC_EXT_CASE extCase);
    // Renames the file to the file name of to, in from's folder: 0, or 1 on failure. Never
    // replaces an existing file.
    static int16_t RenameFile(const QelYPathSpecA& from, const QelYPathSpecA& to,
                              _RENAME_FILE_FILEFLAG flags = RENAME_FILE_FILEFLAG_NONE);

    // --- Searches ------------------------------------------------------------------------------
    // Appends to out the files of the folder whose kind (extension, letter case ignored) is one
    // of kinds[0 .. kindCount). depth 0: the folder alone; n > 0: subfolders down to n levels;
    // negative: all levels (links to folders are not followed). A subfolder's files are
    // appended where the subfolder is met; each folder is walked in name order. 1001 when the
    // folder does not exist or is not a folder (list untouched) or when out holds no entry at
    // the end; 1 when the folder cannot be enumerated; else 0. folders is not used.
    static int16_t SearchFiles(QelZListTemplate<QelYPathSpecA>* out,
                               const QelYPathSpecDirA& folder, const QelYPathSpecFileKind* kinds,
                               int32_t kindCount, int32_t depth,
                               QelZListTemplate<QelYPathSpecDirA>* folders = nullptr);
    static int16_t SearchFilesFast(QelZListTemplate<QelYPathSpecA>* out,
                                   const QelYPathSpecDirA& folder,
                                   const QelYPathSpecFileKind* kinds, int32_t kindCount,
                                   int32_t depth);
    // Appends the files beside the path (not in subfolders) whose base name equals its base
    // name byte for byte, whatever their extension; the file itself is found when it exists.
    // 0, or 1 when the folder cannot be enumerated.
    static int16_t SearchSameBaseFiles(const QelYPathSpecA& path,
                                       QelZListTemplate<QelYPathSpecA>& out);
};
