// QelEISFilterNxNPML: a neighbourhood filter that can compute several output lines at once as
// parallel multi-line jobs. Under the division algorithm MTDA_PML with a count above 1 (which
// needs a registered thread service: without one the count stays 1), each GetLine that finds no
// computed line left advances the line window by up to count lines, keeps every line's row
// pointers (the window holds back the released lines meanwhile), runs one job per line (the
// first on the calling thread, the others on the service; a job the service has not started is
// taken back and run here) and hands the lines out one by one. A job computes its whole line,
// or each access-region span of it, with thread index 0 of a thread count of 1. The results are
// the same bytes as line by line. Any other algorithm reads line by line as the base does.
#pragma once

#include <cstdint>
#include <vector>

#include "qele/node/QelEISFilterNxNBase.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZThreadService.h"

class QelEISFilterNxNPML : public QelEISFilterNxNBase {
public:
    // The most lines of one batch.
    static constexpr int32_t kMaxPMLLines = 128;

    QelEISFilterNxNPML();
    // Waits for jobs still held by the service.
    ~QelEISFilterNxNPML() override;

    // Under MTDA_PML: the line count is 1 for a request of 0 or less or without a thread
    // service, else the smallest of the request, GetMaxPMLThreadAbility() and 128; the row
    // threads are 1. Other algorithms as the base (line count 1).
    int16_t SetUseThreadNum(int32_t requested, int32_t* taken) override;
    int32_t GetUseThreadNum() const override;
    // The base's margins; under a line count above 1 the window holds back that many released
    // lines, so that the row pointers of a whole batch stay valid.
    int16_t SetBufferSize(int32_t marginX, int32_t marginY, int32_t holdLines) override;
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    int16_t GetLine(void* dst) override;
    int16_t CloseSequentialRead() override;

    int32_t GetPMLLines() const noexcept { return m_nPMLLines; }

private:
    class Job;
    struct Span {
        int32_t x;          // first pixel, from the read's left
        int32_t width;      // pixels
        size_t rows;        // index of the span's first row pointer in Line::rows
    };
    struct Line {
        int32_t y;
        std::vector<Span> spans;
        std::vector<const void*> rows;  // 2 x marginY + 1 pointers per span
    };

    int16_t FillBatch();
    // Computes batch line j into its output line; thread index 0 of 1.
    int16_t RunLine(int32_t j);

    int32_t m_nPMLLines;
    bool m_bBatch;                  // this read computes lines in batches
    bool m_bRegion;                 // the batch computes access-region spans only
    int32_t m_nOutBytes;            // bytes of an output line
    std::vector<unsigned char> m_Out;
    std::vector<Line> m_Lines;
    int32_t m_nBatchCount;
    int32_t m_nBatchNext;
    std::vector<QelZObjContainer<QelZThreadServiceJob>> m_Jobs;
};
