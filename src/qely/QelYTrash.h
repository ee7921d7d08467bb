// QelYTrash: moving the user's files to the trash as the freedesktop.org trash convention lays
// it out: the file goes to "$XDG_DATA_HOME/Trash/files" (XDG_DATA_HOME defaults to
// "~/.local/share") under a name not taken there, and a "<name>.trashinfo" entry in
// "Trash/info" records its original path (percent-encoded) and the local deletion time, so
// that file managers can show and restore it. The info entry is made first and reserves the
// name; a file on another file system is copied into the trash and then removed.
#pragma once

#include <cstdint>
#include <string>

class QelYTrash {
public:
    QelYTrash() = delete;

    // The trash folder ("<data home>/Trash"); empty when no data home can be found.
    static std::string GetTrashFolder();
    // Moves the file (or symbolic link) at the absolute path to the trash. 0; kHostFileErrNotFound
    // when nothing is there; kHostFileErrNotAFile for a folder; kHostFileErrParam for a path
    // that is not absolute; another host status when the trash cannot be made or written. On a
    // failure the file stays where it was and no info entry is left behind. The name the file
    // got in the trash is stored in *trashName when given.
    static int16_t MoveToTrash(const std::string& path, std::string* trashName = nullptr);
    // The percent-encoded form of a path for the info entry: bytes other than letters, digits,
    // "-", ".", "_", "~" and "/" become %XX.
    static std::string EncodePath(const std::string& path);
};
