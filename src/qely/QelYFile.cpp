#include "qely/QelYFile.h"

bool QelYFile::Open(const char* /*path*/, unsigned /*flags*/, CFileException* /*error*/) {
    return false;
}

bool QelYFile::GetStatus(const char* /*path*/, CFileStatus& /*status*/) { return false; }

void QelFullPath(char* /*buffer*/, const char* /*path*/) {}
