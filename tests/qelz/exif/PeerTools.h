// Runs the peer tools that tests compare the metadata reader with (exiftool, tiffdump, tiffinfo)
// and parses what they print. A tool that is not installed is skipped by MORVELIN_REQUIRE_TOOL,
// except under CI, where it fails the test.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace morvelin_peer {

// True when the command is found on the PATH.
bool HaveTool(const std::string& name);

// Quotes a text for the shell.
std::string ShellQuote(const std::string& s);

// Runs a shell command; its standard output goes to *out (and standard error to *err when given,
// else it is discarded). Returns the exit status, -1 when the command could not be run.
int Run(const std::string& command, std::string* out, std::string* err = nullptr);

// --- A small JSON reader (enough for exiftool's -j output) ----------------------------------------

struct JsonValue {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool boolean = false;
    double number = 0;
    std::string text;  // the string, or the number as it was written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in document order

    const JsonValue* Find(const std::string& key) const;
};

// Parses a JSON document; false (and a message in *error) on a syntax error.
bool ParseJson(const std::string& text, JsonValue* out, std::string* error);

// --- exiftool --------------------------------------------------------------------------------------

struct ExiftoolTag {
    std::string group;  // the family-1 group: "IFD0", "ExifIFD", "GPS", "IFD1", "InteropIFD" ...
    std::string name;
    int32_t id = -1;    // the tag number, -1 when exiftool gives a name instead
    JsonValue value;
};

// Runs `exiftool -j -n -G1 -D -a -u file` (with extraArgs, such as "-b" for binary values in
// base64, in front of the file) and returns its tags (false and a message when the tool fails or
// prints something unreadable).
bool RunExiftool(const std::string& path, std::vector<ExiftoolTag>* tags, std::string* error,
                 const std::string& extraArgs = "");
// Runs `exiftool -j ARGS files...` once over many files and returns each file's object keyed by
// its path as given.
bool RunExiftoolJson(const std::string& args, const std::vector<std::string>& paths,
                     std::map<std::string, JsonValue>* byFile, std::string* error);
// The bytes of a value printed with -b: "base64:..." decoded, any other text as it is.
std::string BinaryValue(const JsonValue& v);

// --- tiffdump -------------------------------------------------------------------------------------

struct TiffdumpEntry {
    uint16_t id = 0;
    uint16_t type = 0;
    uint64_t count = 0;
    // The values of numeric types (BYTE, UNDEFINED and SBYTE included); a rational with a zero
    // denominator is NaN. tiffdump prints at most 65536 values of a tag: 'cut' tells that the
    // list ends early.
    std::vector<double> numbers;
    bool cut = false;
    // ASCII: the characters as tiffdump prints them (see EscapeLikeTiffdump).
    std::string text;
};

struct TiffdumpDirectory {
    int64_t offset = 0;
    int64_t next = 0;
    std::vector<TiffdumpEntry> entries;
    const TiffdumpEntry* Find(uint16_t id) const;
};

struct TiffdumpFile {
    bool bigEndian = false;
    uint32_t version = 0;
    std::vector<TiffdumpDirectory> directories;
};

// Runs tiffdump on the file (with -o when offset >= 0: the directory chain starting there) with
// every value printed. False and a message when the tool fails or its output cannot be parsed.
bool RunTiffdump(const std::string& path, int64_t offset, TiffdumpFile* out, std::string* error);

// Bytes as tiffdump prints an ASCII value: printable characters as they are (a backslash too),
// \t \b \r \n \v, a NUL as \0 and any other byte as a 3-digit octal escape.
std::string EscapeLikeTiffdump(const std::string& bytes);

// Runs tiffinfo; returns its exit status and what it printed on standard error.
int RunTiffinfo(const std::string& path, std::string* stderrText);

// --- sample files --------------------------------------------------------------------------------

// Every sample file (full paths, sorted) whose extension (case-blind, without the dot) is in exts;
// empty exts: every file except text files.
std::vector<std::string> SampleFiles(const std::vector<std::string>& exts);
// Every sample file (as above, any extension) whose first bytes (up to n) the predicate accepts:
// files of a kind found by their content, whatever they are named.
std::vector<std::string> SampleFilesByContent(size_t n, bool (*accept)(const std::string& head));

}  // namespace morvelin_peer

// Skips the test when a peer tool is missing; under CI a missing tool fails it.
#define MORVELIN_REQUIRE_TOOL(tool)                                                     \
    do {                                                                                \
        if (!::morvelin_peer::HaveTool(tool)) {                                         \
            if (::morvelin_test::UnderCI()) FAIL() << "peer tool missing under CI: " << (tool); \
            GTEST_SKIP() << "peer tool not installed: " << (tool);                      \
        }                                                                               \
    } while (0)
