// QelBHJPEGDecoder: decodes baseline (SOF0) and progressive (SOF2) JPEG streams of 8-bit samples
// with one to four components. It parses the marker segments itself, drives one Huffman decoder
// per component over the entropy-coded data and hands the coefficient blocks to a coefficient
// writer, which turns them into pixels through an image writer:
//   - baseline frames go through the MCU-row buffer, so a line reader needs one MCU row only;
//     a baseline frame whose first scan lacks a component goes through the whole-image buffer;
//   - progressive frames go through the whole-image buffer and are output at the end;
//   - DC-only decoding gives one pixel per block (one eighth of the size).
// Damaged entropy-coded data is resynchronised at restart markers.
//
// The decoder is the root byte reader of its chain: every decode makes a child reader on it,
// which refills itself through the decoder's ReadNBytes. A concrete reader (QelBHJpegReadStorage)
// binds ReadNBytes to a stream. Codec errors stay inside: every public entry point answers a
// result; none lets a QelBHError out.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelbh/jpeg/QelBHJCoefWriter.h"
#include "qelbh/jpeg/QelBHJHuffman.h"
#include "qelbh/jpeg/QelBHJImageWriter.h"
#include "qelbh/jpeg/QelBHJReadBuffer.h"
#include "qelbh/jpeg/QelBHJpegInfo.h"
#include "qelz/exif/QelZJpegAppContainer.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContainer.h"

class QelZDIB;
class QelZProgress;
class QelBHJYCbCrLineDecoder;
class QelZTccb;

class QelBHJPEGDecoder : public QelBHJReadBuffer {
public:
    // Pixels (width x height) above which no whole-image coefficient store is made (4101).
    static constexpr int64_t kDefaultWholeImageLimit = 400000000;

    QelBHJPEGDecoder();
    ~QelBHJPEGDecoder() override;

    // ---- header inspection ----
    // Parses the header up to the first scan (or EOI). True when a frame header was found; info
    // holds the frame's prefix with the output size at the decoder's scale.
    virtual bool GetImageInfo(QELBHJIMAGEINFO* info, bool withTables, QELBHFORMATTYPE* format, bool* hasJFIF,
                              bool* hasExif);
    // With refresh: stores and answers the bytes left unread in the child reader; without: the
    // stored value.
    virtual int32_t GetBufferRemainBytes(bool refresh);
    // The percentage of a decode's progress; false cancels it. The base answers true.
    virtual bool ReportProgression(int32_t percent);
    // The coefficient writer of a frame (owned by the caller) or null for frames not decoded here.
    virtual QelBHJCoefWriterBase* CreateWriteBuffer(QELBHJPEGINFO::MARKER marker, QELBHJPEGINFO* info,
                                                    QelBHJImageWriter* writer, bool dcOnly);

    // ---- decoding ----
    // Decodes the whole stream into writer. dcOnly: one pixel per block, first scan(s) only.
    // noFinish: whole-image stores are not output at the end (line reading does it row by row).
    // progress: asked before each marker and each MCU row; a cancel ends the decode with false
    // and m_bCancelled set.
    bool Decompress(QelBHJImageWriter& writer, bool dcOnly, bool noFinish, QelZProgress* progress);
    // The fast path for baseline frames: at m_Scale 1 the first scan is decoded whole into dib
    // (when given) or tccb at 1/outScale (mode: the coefficient mode 0, 2, 4, 6 or 8); at
    // m_Scale 2, 4 or 8 a line decoder is prepared for LRead. False, with m_State still 1, for
    // frames the fast path does not take (progressive, a first scan without every component,
    // other layouts).
    bool Decompress2(int32_t mode, QelZDIB* dib, QelZTccb* tccb, int32_t outScale, bool anyColourSpace);
    // The next output line into dst (null: produced and dropped) through m_pWriter, which the
    // owner sets before the first call; false when no line can be made.
    bool LRead(uint8_t* dst);
    // The fast-path line decoder's next line; false without one or at its end.
    bool LRead2(uint8_t* dst);
    // The rectangle the fast path has filled so far; empty without a fast-path decoder.
    QelZRect GetUpdateRect() const;

    // The payload of the first segment with the marker code (and, with a signature, whose payload
    // starts with that NUL-terminated text, NUL included) into out.
    bool GetMarker(QELBHJPEGINFO::MARKER marker, QelZBuffer<uint8_t>& out, const char* signature);

    // ---- end of the JPEG data ----
    // Bytes left unread in the child reader, -1 without one.
    int32_t GetDataLengthOnReadBuffer();
    // Skips entropy-coded data up to EOI: the bytes read up to and including the EOI code, 0
    // when EOI was already pending, -1 (or -2 past maxBytes when maxBytes > 0) when the data
    // ended first, -3 when another marker came first.
    int32_t SkipHaffmanDataUntilEOI(int32_t maxBytes);

    // ---- building blocks (also used by the lossless decoder) ----
    bool ScanSOI();
    void ReadSOF();
    void ReadDQT();
    void ReadDHT();
    void ReadDRI();
    void ReadSOS(QELBHJPEGINFO::SCANINFO* scan);
    void ReadAPP14();
    bool ReadAPPData(const QelBHJReadMarker& segment, int32_t appNumber);
    bool ReadJFIFAPP0(QelBHJReadMarker* segment);
    bool ReadExifAPP1(QelBHJReadMarker* segment);
    const QELBHJPEGINFO::MCUINFO* MakeMCUInfo(QELBHJPEGINFO::SCANINFO* scan, QELBHJPEGINFO::MCUINFO* work);
    void ReadScan(bool newScan, QelZProgress* progress);
    bool ContinueScan();
    void Progress(int32_t units);

    // The whole-image limit for decoders made from now on (pixels; 0 or below: the default).
    static void SetWholeImageLimit(int64_t pixels) noexcept;
    static int64_t GetWholeImageLimit() noexcept { return ms_WholeImageLimit.load(); }

    int32_t m_LastPercent;
    int32_t m_ProgressUnits;
    bool m_DCOnly;
    QELBHJPEGINFO m_Info;
    QelBHJHuffDTable* m_ACTables;  // 4, owned
    QelBHJHuffDTable* m_DCTables;  // 4, owned
    QelBHJReadBuffer* m_pReadBuffer;
    QelBHJCoefWriterBase* m_pCoefWriter;
    int32_t m_ResumeRow;
    bool m_bSuspended;
    QELBHJPEGINFO::SCANINFO m_Scan;
    QelBHJHuffmanDecoder m_HuffDecoder[4];
    int32_t m_RestartStep;
    QelBHJImageWriter* m_pWriter;
    int32_t m_LinesRead;
    QelBHJReadBitBuffer* m_pBitBuffer;
    int32_t m_TotalMCU;
    int32_t m_NextRestartMCU;
    int32_t m_RestartCount;
    int32_t m_RestartBase;
    int32_t m_State;  // 0 idle, 1 decoding, 2 finished, 4 failed
    int32_t m_FrameKind;
    int32_t m_Scale;
    bool m_bSmoothUpsampling;
    int32_t m_RemainBytes;
    bool m_bRelativeSelectors;
    bool m_bAdobe;
    uint8_t m_AdobeTransform;
    bool m_bKeepAPP;
    QelZObjContainer<QelZJpegAppContainer> m_AppContainer;

    // Set when the last decode was ended by a cancel (progress or ReportProgression).
    bool m_bCancelled;
    // The fast-path decoder made by Decompress2 (owned); kept until the next decode.
    QelBHJYCbCrLineDecoder* m_LineDecoder;

protected:
    // The frame marker whose header ReadSOF reads (set by the marker loops; 0: not a DCT frame).
    int32_t m_SOFMarker;
    bool m_bFrameRead;     // a frame header was read in this decode
    bool m_bJFIFRead;      // a JFIF APP0 was accepted
    bool m_bExifRead;      // an Exif APP1 was accepted
    int32_t m_ScansDone;   // scans decoded in this decode
    uint8_t m_DCSeen;      // DC-only: components whose DC was decoded (bits)
    int32_t m_NextMCU;     // MCU index the current scan continues at
    int32_t m_HeldRow;     // MCU row the row buffer holds
    QELBHJPEGINFO::MCUINFO m_ScanLayout;  // work record of a one-component scan
    int64_t m_WholeImageLimit;
    bool m_bScanHeaderRead;              // ReadScan finds the scan header already read
    QelBHJImageWriter* m_pDecodeWriter;  // the image writer of the current decode

private:
    void StartDecode(bool dcOnly);
    void NewChildBuffer();
    void EndOfDecoding(bool flush);
    bool HandleMarker(uint32_t marker, QelBHJImageWriter* writer, QelZProgress* progress, bool noFinish,
                      bool* done);
    void AtSOS(QelZProgress* progress);
    void SwitchToWholeImage();
    void CheckWholeImage(const QELBHJPEGINFO* info) const;
    void RestartAt(int32_t marker, int32_t* mcu);
    int32_t SkipToMarker();
    void FlushSoFar();

    static std::atomic<int64_t> ms_WholeImageLimit;
};
