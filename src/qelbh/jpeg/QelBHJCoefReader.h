// The encoder's source of quantised coefficient blocks. QelBHJCoefReader computes a block on
// demand from an image source: it fetches the block's sample area, reduces subsampled chroma to
// 8x8, runs the forward DCT and quantises with the component's table. QelBHJCoefReadBuffer
// computes every block of the image once, when it is made, and hands out pointers into its
// store afterwards, because the encoder visits every block several times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qelbh/jpeg/QelBHJDCT.h"
#include "qelbh/jpeg/QelBHJImageReader.h"
#include "qelbh/jpeg/QelBHJpegInfo.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelBHJProgressCounter;

class QelBHJCoefReader {
public:
    // The largest number of 8x8 sample blocks fetched for one output block.
    static constexpr int32_t MAX_BLOCK_IN_MCU = 10;

    // Throws QelBHJXERR(4097) for a component whose ratios are not 1 or 2 (or multiply to more
    // than MAX_BLOCK_IN_MCU) or whose quantisation table number is outside 0 to 3.
    QelBHJCoefReader(QELBHJPEGINFO* info, QelBHJImageReader& reader, int32_t yccPositioning);
    virtual ~QelBHJCoefReader();
    QelBHJCoefReader(const QelBHJCoefReader&) = delete;
    QelBHJCoefReader& operator=(const QelBHJCoefReader&) = delete;

    void SetYCbCrPositioning(int32_t positioning) noexcept { m_nYCbCrPositioning = positioning; }

    // The block of a component addressed by MCU number and block number within the MCU of the
    // layout in m_pMCUInfo (blocks numbered row by row inside the MCU).
    const QELBHJCOEFBLOCK* GetCoef(QELBHJCOEFBLOCK* block, int32_t component, int32_t mcu, int32_t blockInMcu) {
        const QELBHJPEGINFO::MCUINFO& m = *m_pMCUInfo;
        const int32_t h = m.h[component];
        const int32_t bx = (mcu % m.mcusPerRow) * h + blockInMcu % h;
        const int32_t by = (mcu / m.mcusPerRow) * m.v[component] + blockInMcu / h;
        return GetBlock(block, bx, by, component);
    }
    // Computes block (bx, by) of a component into block and returns it.
    virtual const QELBHJCOEFBLOCK* GetBlock(QELBHJCOEFBLOCK* block, int32_t bx, int32_t by, int32_t component);
    // Reduces hr*8 x vr*8 samples to 8x8 (centred or co-sited by m_nYCbCrPositioning); ratios
    // other than (2,2), (2,1), (1,2) leave dst unwritten.
    void Subsample(const int32_t* src, int32_t* dst, int32_t hr, int32_t vr) const noexcept;
    // Forward transform and quantisation of 64 reduced samples (row-major) of a component into
    // block, as GetBlock does after fetching and reducing them. data may be changed.
    void TransformBlock(int32_t* data, int32_t component, QELBHJCOEFBLOCK* block, bool bypassCache = false) const noexcept;

    QELBHJPEGINFO* m_pJpegInfo;
    const QELBHJPEGINFO::MCUINFO* m_pMCUInfo = nullptr;  // layout of the scan being read
    QelBHJImageReader* m_pReader;
    QelBHJFDCT m_FDCTs[4];
    int32_t m_nYCbCrPositioning;  // 1 centred, otherwise co-sited
};

// Receives the progress of filling a coefficient store; the encoder derives from it. The
// counters are touched only under the store's lock.
class QelBHJProgressCounter {
public:
    virtual ~QelBHJProgressCounter();
    // step: blocks done / progress step. false asks to stop.
    virtual bool ReportProgression(int32_t step) { (void)step; return true; }
    // Starts a run: no block done, last step 0, last answer true.
    void ResetProgress() noexcept {
        m_nProgressTotal = 0;
        m_nProgressStep = 1;
        m_nProgressDone = 0;
        m_nLastStep = 0;
        m_bLastAnswer = true;
    }

    int64_t m_nProgressTotal = 0;
    int64_t m_nProgressStep = 1;
    int64_t m_nProgressDone = 0;
    int64_t m_nLastStep = 0;
    bool m_bLastAnswer = true;
};

class QelBHJCoefReadBuffer : public QelBHJCoefReader {
public:
    // Fills the whole store in the calling thread (the parallel wish has no effect); m_bReady
    // tells whether it succeeded. Throws as the base does, and whatever the source raises.
    QelBHJCoefReadBuffer(QELBHJPEGINFO* info, QelBHJImageReader& reader, QelBHJProgressCounter* encoder,
                         int32_t yccPositioning, bool parallel);
    ~QelBHJCoefReadBuffer() override;

    // Allocates and fills the store; false when memory cannot be had or a progress report
    // asks to stop.
    bool ReadAll();
    // The stored block (the block argument is ignored); null outside the store.
    const QELBHJCOEFBLOCK* GetBlock(QELBHJCOEFBLOCK* block, int32_t bx, int32_t by, int32_t component) override;
    // The first block of a block row of a component, or null outside the store.
    const QELBHJCOEFBLOCK* GetMCULineBufferPtr(int32_t component, int32_t row);
    // Block (bx, by) of a component without the lock, or null outside the store: for readers
    // of a filled store, which no longer changes.
    const QELBHJCOEFBLOCK* StoredBlock(int32_t component, int32_t bx, int32_t by) const noexcept {
        if (!m_bReady || component < 0 || size_t(component) >= m_ComponentRows.size() || bx < 0 ||
            bx >= m_nBlocksPerRow[component] || by < 0 || by >= m_nBlockRows[component])
            return nullptr;
        return m_ComponentRows[size_t(component)].get() + int64_t(by) * m_nBlocksPerRow[component] + bx;
    }

    int32_t m_nBlocksPerRow[4] = {0, 0, 0, 0};
    int32_t m_nBlockRows[4] = {0, 0, 0, 0};
    // Per component, the blocks row by row, top to bottom (not cleared: every block is written
    // before it is read).
    // Gives a store back (large ones are kept for the next store of the process).
    struct QelBHJBlockFree {
        void operator()(QELBHJCOEFBLOCK* p) const noexcept;
        std::size_t bytes = 0;  // the store's size
    };
    std::vector<std::unique_ptr<QELBHJCOEFBLOCK[], QelBHJBlockFree>> m_ComponentRows;
    QelBHJProgressCounter* m_pEncoder;
    QelZSemaphore m_BufferLock;
    bool m_bReady = false;

private:
    bool Account(int64_t blocks);
    // Fills the store MCU row by MCU row from strips the source converts in one pass
    // (GetImageYCC). False when the source has no such pass (nothing produced, *stopped false)
    // or when a progress report asked to stop (*stopped true).
    bool ReadAllByStrips(bool* stopped);
};
