// QelYFile: the platform's file class of the Windows-style layer. Its own opening and the status
// query are not offered on this platform and report failure; the other operations are CFile's.
#pragma once

#include <cstdint>

#include "qely/CFile.h"
#include "qely/CTime.h"

// The toolkit's file status record.
struct CFileStatus {
    CTime m_ctime;
    CTime m_mtime;
    CTime m_atime;
    int64_t m_size = 0;
    uint8_t m_attribute = 0;
    char m_szFullName[260] = {};
};

class QelYFile : public CFile {
public:
    QelYFile() noexcept = default;
    ~QelYFile() override = default;

    // Not offered: false, nothing opened.
    bool Open(const char* path, unsigned flags, CFileException* error = nullptr) override;
    // Not offered: false, status untouched.
    static bool GetStatus(const char* path, CFileStatus& status);
};

// Not offered: the buffer is left untouched.
void QelFullPath(char* buffer, const char* path);
