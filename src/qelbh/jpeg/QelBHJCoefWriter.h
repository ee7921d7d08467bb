// Coefficient writers: they take decoded, still quantised coefficient blocks, dequantise and
// inverse-transform them, bring reduced-resolution chroma back to the MCU's full resolution and
// hand MCUs, MCU rows or whole images to an image writer. Four timings:
//   QelBHJCoefWriter            each MCU when it is stored (the caller owns the blocks);
//   QelBHJCoefWriteLineBuffer   one MCU row, output when the decoder moves on (sequential frames);
//   QelBHJCoefWriteBuffer       the whole image, output at the end (progressive frames);
//   QelBHJCoefWriteShrinkBuffer DC values only, one pixel per block (eighth-size output).
//
// Blocks of an MCU are addressed in slot order: component by component, within a component row
// by row, as the entropy decoder delivers them. Planes that cannot be allocated make the
// constructor throw QelBHJXERR(4101), so no writer with missing planes exists.
#pragma once

#include <cstdint>

#include "qelbh/jpeg/QelBHJDCT.h"
#include "qelbh/jpeg/QelBHJImageWriter.h"
#include "qelbh/jpeg/QelBHJpegInfo.h"

class QelBHJCoefWriterBase {
public:
    QelBHJCoefWriterBase(QELBHJPEGINFO* info, QelBHJImageWriter* writer) noexcept
        : m_pJpegInfo(info), m_pWriter(writer) {}
    virtual ~QelBHJCoefWriterBase();
    QelBHJCoefWriterBase(const QelBHJCoefWriterBase&) = delete;
    QelBHJCoefWriterBase& operator=(const QelBHJCoefWriterBase&) = delete;

    virtual void SetQuantizeTable(int32_t component, const QELBHJQUANTIZETABLE& table) = 0;
    // Fills slots with one block pointer per block of MCU number mcu of the layout.
    virtual void PrepareMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu, QELBHJCOEFBLOCK** slots) = 0;
    virtual void StoreMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu, QELBHJCOEFBLOCK** slots) = 0;
    // For writers whose MCUs of one row differ only in where their blocks lie: slot s of the MCU
    // in column c of the layout's row is first[s] + c step[s], for columns below *columns (at
    // most 40 slots; others through PrepareMCU). False when the writer has no such rule.
    virtual bool GetRowSlots(const QELBHJPEGINFO::MCUINFO*, QELBHJCOEFBLOCK**, int32_t*, int32_t* slotCount,
                             int32_t* columns) {
        *slotCount = *columns = 0;
        return false;
    }
    virtual void Flush(const char*) {}
    // Outputs MCUs first .. end - 1 (end -1: all); 1 when carried out, 0 when not supported.
    virtual int32_t FlushPartial(const char*, int32_t, int32_t) { return 0; }
    virtual bool IsEveryLine() { return false; }
    virtual bool UseLRead() { return false; }

    QELBHJPEGINFO* m_pJpegInfo;
    QelBHJImageWriter* m_pWriter;
    bool m_bSmoothUpsample = false;

protected:
    // Checks the frame (1 to 4 components, positive MCU grid and factors, an MCU of at most
    // 640 samples per component); QelBHJXERR(4097) otherwise.
    void CheckFrame() const;
};

class QelBHJCoefWriter : public QelBHJCoefWriterBase {
public:
    static constexpr int32_t kPlaneSamples = 640;

    QelBHJCoefWriter(QELBHJPEGINFO* info, QelBHJImageWriter* writer);
    ~QelBHJCoefWriter() override;

    void SetQuantizeTable(int32_t component, const QELBHJQUANTIZETABLE& table) override;
    // Zero-fills the caller's blocks the slots point at.
    void PrepareMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu, QELBHJCOEFBLOCK** slots) override;
    // Outputs the MCU through the image writer's PutImage.
    void StoreMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu, QELBHJCOEFBLOCK** slots) override;
    // Expands an 8x8 block into an (8 hr) x (8 vr) area of dst (row stride in samples):
    // replication, or with m_bSmoothUpsample for (2, 1), (1, 2) and (2, 2) linear 3/4 - 1/4
    // interpolation within the block.
    virtual void Upsample(const QELBHJIMAGEDBLOCK* block, int32_t* dst, int32_t hr, int32_t vr, int32_t stride);

    QelBHJIDCT m_IDCTs[4];

protected:
    // Inverse-transforms the MCU's blocks into planes (W x H each, W = 8 maxH) and answers the
    // MCU's position; planes must hold kPlaneSamples per component.
    void RenderMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu, QELBHJCOEFBLOCK** slots, int32_t* planes,
                   int32_t* x, int32_t* y, int32_t* w, int32_t* h);

    int32_t m_Local[4][kPlaneSamples];
};

class QelBHJCoefWriteBuffer : public QelBHJCoefWriter {
public:
    QelBHJCoefWriteBuffer(QELBHJPEGINFO* info, QelBHJImageWriter* writer);
    ~QelBHJCoefWriteBuffer() override;

    void PrepareMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu, QELBHJCOEFBLOCK** slots) override;
    void StoreMCU(const QELBHJPEGINFO::MCUINFO*, int32_t, QELBHJCOEFBLOCK**) override {}
    void Flush(const char* key) override { FlushPartial(key, 0, -1); }
    // With a key: every block is turned back by the key's patterns and each MCU is output at the
    // position the key's table gives; 0 (nothing output) when that table cannot be built.
    int32_t FlushPartial(const char* key, int32_t first, int32_t end) override;

    // Allocates and zero-fills the planes as the constructor does.
    void Initialize();
    // Rotates the order of the slot pointers of one MCU (at least two luminance blocks and one
    // other block).
    void XchgMCUBlock(const QELBHJPEGINFO::MCUINFO* layout, QELBHJCOEFBLOCK** slots, int32_t a, int32_t b);

    QELBHJCOEFBLOCK* m_pPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
    int64_t m_PlaneBlocks[4] = {0, 0, 0, 0};

private:
    void FreePlanes() noexcept;
};

class QelBHJCoefWriteLineBuffer : public QelBHJCoefWriter {
public:
    QelBHJCoefWriteLineBuffer(QELBHJPEGINFO* info, QelBHJImageWriter* writer);
    ~QelBHJCoefWriteLineBuffer() override;

    void PrepareMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu, QELBHJCOEFBLOCK** slots) override;
    bool GetRowSlots(const QELBHJPEGINFO::MCUINFO* layout, QELBHJCOEFBLOCK** first, int32_t* step, int32_t* slotCount,
                     int32_t* columns) override;
    // Nothing: the MCU's blocks stay in the row held, which Flush outputs. (Outputting them here
    // as well would hand an MCU cut short by a marker to the image writer twice.)
    void StoreMCU(const QELBHJPEGINFO::MCUINFO*, int32_t, QELBHJCOEFBLOCK**) override {}
    // Outputs the MCU now through the image writer's PutImageUnit.
    void OutputMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu, QELBHJCOEFBLOCK** slots);
    // Outputs the row held as MCUs m_nMCUBase .. m_nMCUBase + mcusPerRow - 1, then clears it.
    void Flush(const char* key) override;
    bool IsEveryLine() override { return true; }
    bool UseLRead() override { return m_pWriter && m_pWriter->UseLRead(); }

    void Initialize();
    // A four-block 4:2:2 MCU to the image writer's PutImageUnit422.
    void StoreMCU422(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu, QELBHJCOEFBLOCK** slots);

    QELBHJCOEFBLOCK* m_pPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
    int64_t m_PlaneBlocks[4] = {0, 0, 0, 0};
    int32_t m_nMCUBase = 0;
    int32_t m_Pixels[4][kPlaneSamples];
    QELBHJIMAGEDBLOCK m_Units[6];

private:
    void FreePlanes() noexcept;
    // Whether the frame's MCUs go to the image writer as 4:2:0 blocks (PutImageUnit411).
    bool TakesUnits411(const QELBHJPEGINFO::MCUINFO& f) const;
    // For frames whose components are all at full size: the component and plane offset of each
    // slot, in slot order; false otherwise.
    bool PlainSlots(const QELBHJPEGINFO::MCUINFO& f, int32_t* component, int32_t* offset, int32_t* count) const;
    // The slots of every MCU of a layout differ only by the column: the slots of column 0 and
    // each one's step per column are kept for the layout last asked for, with the number of
    // columns whose blocks all lie inside the planes (others take the checked computation).
    void BuildSlots(const QELBHJPEGINFO::MCUINFO* layout);
    void PrepareMCUChecked(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu, QELBHJCOEFBLOCK** slots);
    QELBHJPEGINFO::MCUINFO m_SlotLayout{};
    bool m_bSlotsValid = false;
    int32_t m_SlotCount = 0;
    int32_t m_SlotColumns = 0;
    QELBHJCOEFBLOCK* m_SlotFirst[40] = {};
    int32_t m_SlotStep[40] = {};
};

class QelBHJCoefWriteShrinkBuffer : public QelBHJCoefWriterBase {
public:
    QelBHJCoefWriteShrinkBuffer(QELBHJPEGINFO* info, QelBHJImageWriter* writer);
    ~QelBHJCoefWriteShrinkBuffer() override;

    void SetQuantizeTable(int32_t component, const QELBHJQUANTIZETABLE& table) override;
    // Slots point at 16-bit DC entries (2 bytes apart): the entropy decoder writes only the
    // first coefficient of each block.
    void PrepareMCU(const QELBHJPEGINFO::MCUINFO* layout, int32_t mcu, QELBHJCOEFBLOCK** slots) override;
    void StoreMCU(const QELBHJPEGINFO::MCUINFO*, int32_t, QELBHJCOEFBLOCK**) override {}
    // One PutImage of (mcusPerRow maxH) x (mcuRows maxV) pixels; QelBHJXERR(4101) when a plane
    // cannot be allocated.
    void Flush(const char* key) override;

    void Initialize();
    // Each DC value d becomes (q d) / 2 (truncated toward zero), replicated into an hr x vr cell
    // of dst (wBlocks hr samples per row, clipped to dstWidth x dstHeight).
    static void Upsample(const int16_t* dc, int32_t* dst, int32_t wBlocks, int32_t hBlocks, int32_t hr, int32_t vr,
                         int32_t q, int32_t dstWidth, int32_t dstHeight);

    int32_t m_nDCQuant[4] = {0, 0, 0, 0};
    int16_t* m_pDCPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
    int64_t m_PlaneEntries[4] = {0, 0, 0, 0};

private:
    void FreePlanes() noexcept;
};
