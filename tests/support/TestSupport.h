// Helpers shared by every test program: the samples folder and private temporary folders.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvelin_test {

// The folder of real camera files: $MORVELIN_SAMPLES, else the folder configured at build time.
std::string SamplesDir();

// True when the samples folder exists.
bool HaveSamples();

// True when running under CI (CI=true), where missing samples are a failure, not a skip.
bool UnderCI();

// A private folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Changes the current folder for the life of the object.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::string m_old;
};

std::string ReadWholeFile(const std::string& path);

// Every regular file below dir, its subfolders included, sorted by path; empty for a missing folder.
std::vector<std::string> FilesBelow(const std::string& dir);

}  // namespace morvelin_test

// Skips the test when the samples folder is absent; under CI a missing folder fails it.
#define MORVELIN_REQUIRE_SAMPLES()                                                      \
    do {                                                                                \
        if (!::morvelin_test::HaveSamples()) {                                          \
            if (::morvelin_test::UnderCI())                                             \
                FAIL() << "samples folder missing under CI: " << ::morvelin_test::SamplesDir(); \
            GTEST_SKIP() << "samples folder not found: " << ::morvelin_test::SamplesDir(); \
        }                                                                               \
    } while (0)
