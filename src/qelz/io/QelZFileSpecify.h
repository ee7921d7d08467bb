// QelZFileSpecify: how the whole system names a file: the full path as UTF-8 text together with
// the platform file reference (tOSXFileSpec) made from it, kept in step by every setter. It
// answers name, extension and name-without-extension questions and never touches the disk
// except when a setter resolves a path.
//
// A path whose file does not exist yet, but whose folder does, gives a reference to that name
// in that folder, so a file can be created by its path. A path whose folder is missing gives an
// empty reference; its name questions are then answered from the path text.
#pragma once

#include "host/tOSXFileSpec.h"
#include "qelz/runtime/QelZString.h"

class QelZFileSpecify {
public:
    QelZFileSpecify() = default;
    // From a UTF-8 full path (SetFullPathName).
    explicit QelZFileSpecify(const char* path);
    // From a platform reference (SetMacFileSpec).
    explicit QelZFileSpecify(const tOSXFileSpec& spec);
    QelZFileSpecify(const QelZFileSpecify&) = default;
    QelZFileSpecify& operator=(const QelZFileSpecify&) = default;
    virtual ~QelZFileSpecify() = default;

    // Takes the reference; the text becomes its full path (a folder's ends with "/").
    void SetMacFileSpec(const tOSXFileSpec& spec);
    // The reference is made again from the path (see above); the text is the path as given
    // (null counts as empty).
    void SetFullPathName(const char* path);
    // Replaces the reference's file name (a folder reference gets the name inside the folder)
    // and sets the text to the new full path. A name that contains "/", is "." or "..", or is
    // null leaves the specification empty.
    void SetName(const char* name);

    // The file name (last component) from the reference.
    QelZString GetName() const;
    // From the name's last dot to its end, dot included (photo.jpg gives .jpg); empty when the
    // name has no dot or its only dot is the first byte.
    QelZString GetExtension() const;
    // The name before its last dot; the whole name when the last dot is missing or first.
    QelZString GetNameWithoutExtension() const;
    // The path text.
    QelZString GetFullPathName() const { return m_strPath; }
    const tOSXFileSpec& GetMacFileSpec() const { return m_Spec; }

private:
    QelZString m_strPath;
    tOSXFileSpec m_Spec;
};

// The specification type that the file stream takes; the same as its base.
class QelZFileSpecify4html : public QelZFileSpecify {
public:
    QelZFileSpecify4html() = default;
    explicit QelZFileSpecify4html(const char* path) : QelZFileSpecify(path) {}
    explicit QelZFileSpecify4html(const tOSXFileSpec& spec) : QelZFileSpecify(spec) {}
};
