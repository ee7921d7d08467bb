// QelZFile4html: the file of the file stream. It opens and closes like QelZFile and keeps a
// process-wide count of the files it holds open, with its peak (statistics only).
#pragma once

#include <cstdint>

#include "qelz/io/QelZFile.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelZFile4html : public QelZFile {
public:
    explicit QelZFile4html(const QelZFileSpecify4html& spec);
    explicit QelZFile4html(const QelZFileSpecify4html* spec);
    ~QelZFile4html() override;

    int16_t Create(EOpenPerm perm) override;
    // QelZFile::Open; an opening that really opens the file counts it.
    int16_t Open(EOpenPerm perm) override;
    // QelZFile::Close; closing an open file takes it off the count.
    int16_t Close() override;

    // Files open through this class now, and the most there ever were at once.
    static int32_t GetOpenFileCount();
    static int32_t GetOpenFilePeak();

    // Guards the count and its peak.
    static QelZSemaphore m_sFileOpenCount;

private:
    static int32_t ms_nOpenCount;
    static int32_t ms_nOpenPeak;
};
