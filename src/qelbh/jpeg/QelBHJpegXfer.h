// The lossless transcoder: turns a baseline YCbCr JPEG stream into another without decoding it
// to pixels. It reads every block's quantised coefficients into a whole-image store (through the
// decoder's own segment and scan readers), rearranges MCUs, the blocks inside each MCU and the
// coefficients inside each block, and writes a new stream with optimised Huffman tables, a
// transposed DQT for quarter turns, a mapped restart interval and rewritten JFIF, JFXX and Exif
// segments (Exif orientation 1, the new pixel size, optionally a new thumbnail). Other segments
// are copied where they stand.
//
// Besides the three rotations, XFER_TABLE keeps the geometry and moves MCUs and turns blocks by
// a keyed block transfer table; the decode-only mode (no output) hands the stored coefficients
// to an image writer at the end, undoing such a table when given its key.
//
// In write mode any codec error stops the conversion (false): an output write the target
// refuses, a cancel, a malformed segment or an unsupported frame. Nothing of a segment is
// written before it has been read and checked. A scan cut short by a marker is tolerated, as
// the decoder tolerates it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qelbh/jpeg/QelBHJImageReader.h"
#include "qelbh/jpeg/QelBHJPEGDecoder.h"
#include "qelbh/jpeg/QelBHXferTable.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelBHJCoefWriteBuffer;
class QelBHJWriteBitBuffer;
class QelBHJWriteSimpleBuffer;
class QelBHJpegWriteStorage;
class QelZStorage;

// The kind of a coefficient-level conversion.
enum QELBHXFERTYPE : int32_t {
    XFER_TABLE = 1,
    XFER_ROTATE90 = 2,    // clockwise
    XFER_ROTATE180 = 4,
    XFER_ROTATE270 = 8,   // clockwise (90 counter-clockwise)
};

class QelBHJpegXferBase : public QelBHJPEGDecoder, public QelBHJImageReader {
public:
    QelBHJpegXferBase();
    ~QelBHJpegXferBase() override;

    // ---- image reader side (only so that an output binding can be made on it) ----
    void GetImage(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*) override {}
    // The source's header (the header pass without a target).
    void GetImageInfo(QELBHJIMAGEINFO* info) override;
    QelBHJImageReader* Dup4Reference() const override { return nullptr; }
    using QelBHJPEGDecoder::GetImageInfo;

    // Sets the byte source back to where the conversion started; nothing here.
    virtual void Rewind() {}

    // The header pass: the source frame's image part, and for a target the output frame of
    // the conversion. False without SOI within 1024 bytes, on any codec error, or (with a
    // target) for a frame other than SOF0.
    bool GetImageInfo(QELBHJIMAGEINFO* source, QELBHJIMAGEINFO* target, QELBHXFERTYPE type);

    // The conversion. writer receives SetMCUInfo at the frame header and, in decode-only mode
    // (write false), the pixels at the end. thumbnail: a complete JPEG stream for the new
    // embedded thumbnails, or null. False on failure (the output is released either way).
    bool Decompress(QelBHJImageWriter& writer, const char* key, bool write, QELBHXFERTYPE type,
                    QelZBuffer<uint8_t>* thumbnail, bool replaceThumbnails);

    // Reads at most 1024 bytes from the read buffer: true once FF D8 has been read.
    bool ScanSOI();
    // With an output: FF, marker, the length and the segment's unread bytes. Always true.
    bool WriteXferFile(int32_t marker, QelBHJReadMarker& segment);

    // The output frame of a conversion of the source frame (sourceInfo) into target.
    void CreateRotatedSOF(QELBHJPEGINFO* target, QELBHXFERTYPE type) const;
    // The source MCU of output MCU k; -1 - W for none.
    int32_t GetRotatedIndex(int32_t k) const;

    // The source as read: frame, tables, restart interval (m_Info of the decoder); the output.
    QELBHJPEGINFO m_TargetInfo;
    // The output frame's image part from the header pass (the Exif segment precedes the frame).
    QELBHJIMAGEINFO m_HeaderTarget{};
    QELBHXFERTYPE m_XferType = XFER_TABLE;
    bool m_bExifWritten = false;
    QelBHJpegWriteStorage* m_pOutput = nullptr;  // owned while a conversion writes

protected:
    void NewReadBuffer();
    // Writes through the staging buffer in front of the output.
    void Put(const uint8_t* data, int32_t count);
    void PutMarker(int32_t marker, int32_t payloadLength);

    // Creates the output binding and its staging buffer on target; false for none or a failed
    // open.
    bool OpenOutput(QelZStorage* target);
    // Hands the staged bytes to the output (8198 when the target refuses them).
    void FlushOutput();

private:
    void ResetHeader();
    void ReadFrame();
    void CopyOrTransposeDQT();
    void HandleAPP0(bool replaceThumbnails, const QelZBuffer<uint8_t>* thumbnail);
    void HandleAPP1(bool replaceThumbnails, const QelZBuffer<uint8_t>* thumbnail);
    bool WriteEXIFAPP1(QelBHJReadMarker& segment, const QelZBuffer<uint8_t>* thumbnail, bool replaceThumbnails);
    // The blocks of output MCU k in output slot order; transform: also turn them (once).
    void OutputMCU(int32_t k, QELBHJCOEFBLOCK** slots, bool transform);
    void MakeHuffmanTable();
    void WriteHuffmanTable();
    void WriteSOF();
    void WriteScan();
    void EndOfSource();

protected:
    void Release();
    std::unique_ptr<QelBHJWriteSimpleBuffer> m_pStage;

private:
    std::unique_ptr<QelBHJCoefWriteBuffer> m_pStore;
    std::unique_ptr<QelBHXferTable> m_pTable;
    QelZSemaphore m_KeyLock;
    std::string m_Key;
    bool m_bWrite = false;
    bool m_bSOFHeld = false;
    bool m_bFrame = false;
    bool m_bJFIFSeen = false;
    // Per output component: which table number its DC and AC tables have (grouped by DC).
    int32_t m_TableOf[4] = {0, 0, 0, 0};
    bool m_TableUsed[4] = {false, false, false, false};
};

// The transcoder over a source QelZStorage, read from the position it had at Open.
class QelBHJpegXferStorage : public QelBHJpegXferBase {
public:
    QelBHJpegXferStorage();
    ~QelBHJpegXferStorage() override;

    // False for a null storage or when already open.
    bool Open(QelZStorage* storage);
    bool Close();
    int32_t ReadNBytes(uint8_t* dst, int32_t count) override;
    void Rewind() override;
    bool ReportProgression(int32_t percent) override;
    // Creates the output on target (false for none) and converts.
    bool Decompress(QelBHJImageWriter& writer, const char* key, bool write, QelZStorage* target,
                    QELBHXFERTYPE type, QelZBuffer<uint8_t>* thumbnail, bool replaceThumbnails);
    using QelBHJpegXferBase::Decompress;

    int32_t m_ReportedPercent = 0;
    QelZStorage* m_pStorage = nullptr;
    bool m_bOpen = false;
    int32_t m_StartPosition = -1;
};
