#include "qelz/io/QelZFile4html.h"

QelZSemaphore QelZFile4html::m_sFileOpenCount;
int32_t QelZFile4html::ms_nOpenCount = 0;
int32_t QelZFile4html::ms_nOpenPeak = 0;

QelZFile4html::QelZFile4html(const QelZFileSpecify4html& spec) : QelZFile(spec) {}

QelZFile4html::QelZFile4html(const QelZFileSpecify4html* spec) : QelZFile(spec) {}

QelZFile4html::~QelZFile4html() {
    if (IsOpen()) Close();
}

int16_t QelZFile4html::Create(EOpenPerm perm) { return QelZFile::Create(perm); }

int16_t QelZFile4html::Open(EOpenPerm perm) {
    const bool wasOpen = IsOpen();
    const int16_t status = QelZFile::Open(perm);
    if (status == 0 && !wasOpen && IsOpen()) {
        QelZStBlock<QelZSemaphore> lock(&m_sFileOpenCount);
        ++ms_nOpenCount;
        if (ms_nOpenCount > ms_nOpenPeak) ms_nOpenPeak = ms_nOpenCount;
    }
    return status;
}

int16_t QelZFile4html::Close() {
    const bool wasOpen = IsOpen();
    const int16_t status = QelZFile::Close();
    if (wasOpen && !IsOpen()) {
        QelZStBlock<QelZSemaphore> lock(&m_sFileOpenCount);
        --ms_nOpenCount;
    }
    return status;
}

int32_t QelZFile4html::GetOpenFileCount() {
    QelZStBlock<QelZSemaphore> lock(&m_sFileOpenCount);
    return ms_nOpenCount;
}

int32_t QelZFile4html::GetOpenFilePeak() {
    QelZStBlock<QelZSemaphore> lock(&m_sFileOpenCount);
    return ms_nOpenPeak;
}
