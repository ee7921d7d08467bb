// QelBHJPEGEncoder: writes a JPEG stream (JFIF, Exif or bare form; baseline, extended
// sequential or progressive) from an image source. The whole picture is transformed and
// quantised once into a coefficient store; then markers and entropy-coded scans go through a
// 1024-byte staging block to the encoder itself, a byte writer whose WriteNBytes a concrete
// writer overrides.
#pragma once

#include <cstdint>
#include <memory>

#include "qelbh/jpeg/QelBHJCoefReader.h"
#include "qelbh/jpeg/QelBHJHuffman.h"
#include "qelbh/jpeg/QelBHJImageReader.h"
#include "qelbh/jpeg/QelBHJWriteBuffer.h"
#include "qelbh/jpeg/QelBHJpegInfo.h"
#include "qelbh/jpeg/QelBHJpegQuality.h"
#include "qelz/runtime/QelZBuffer.h"

class QelBHJImageWriter;
class QelZJpegAppContainer;
class QelZTiffExif;

class QelBHJPEGEncoder : public QelBHJWriteBuffer, public QelBHJProgressCounter {
public:
    enum JPEG_FORMAT : int32_t {
        FORMAT_AS_SOURCE = -1,
        FORMAT_420 = 0,
        FORMAT_422 = 1,
        FORMAT_444 = 2,
        FORMAT_EXIF_422 = 4,
        FORMAT_BARE_422 = 8,
        FORMAT_EXIF_420 = 16,
        FORMAT_EXIF_444 = 32,
    };
    // Statuses of a false result besides the storage's own and -1 (a codec error).
    enum : int16_t {
        kStatusCancelled = 1,
        kStatusBadArgument = -2,
        kStatusThumbnailTooLarge = -1000,
        kStatusBadQuality = -1001,
        kStatusNoCoefficients = -1002,
    };

    explicit QelBHJPEGEncoder(QelBHJImageReader& source);
    ~QelBHJPEGEncoder() override;

    void WriteByte(uint32_t b) override {
        const uint8_t v = uint8_t(b);
        WriteNBytes(&v, 1);
    }
    // Answers the bytes are not kept by this class; a concrete writer overrides WriteNBytes.
    virtual bool Close() { return false; }
    // step of the scan coding (0 to 100) or of the store's filling (0 to 20); false stops.
    bool ReportProgression(int32_t step) override {
        (void)step;
        return true;
    }

    bool Compress2(const QELBHJQUALITY& quality, int32_t scanType, bool writeNow, int32_t restartRows,
                   JPEG_FORMAT format, QelZJpegAppContainer* apps, const QelZBuffer<uint8_t>* thumbnail,
                   bool centredChroma, bool standardTables);
    bool Compress(const QELBHJQUALITY& quality, int32_t scanType, bool writeNow, int32_t restartRows,
                  JPEG_FORMAT format, QelZTiffExif* exif, const QelZBuffer<uint8_t>* thumbnail, bool centredChroma,
                  bool standardTables);
    bool WriteJPEGImage();
    bool WriteImage(QelBHJCoefReader& source);

    static bool SetQuality(const QELBHJQUALITY& quality, QELBHJPEGINFO& info);
    bool SetQuality(const QELBHJQUALITY& quality) { return SetQuality(quality, m_Info); }
    int32_t InitParameters(int32_t restartRows);
    bool MakeScanRecord(int32_t scanType);
    void MakeSingleCompMCUInfo(QELBHJPEGINFO::MCUINFO* info, int32_t component) const;
    void SetScanInfo(const QELBHJPEGINFO::SCANINFO* scans, int32_t count);
    static void SetHuffman(QELBHJHUFFMANTABLE* table, const int32_t* counts, const uint8_t* values);
    bool SetAppData(int32_t n, const void* data, int32_t length, QelZBuffer<uint8_t>* prefix);

    void WriteSOI() { m_Buffer.WriteMarker(QELBHJPEGINFO::SOI); }
    void WriteEOI() { m_Buffer.WriteMarker(QELBHJPEGINFO::EOI); }
    void WriteDRI();
    void WriteCOM(const char* text);
    void WriteJFIFAPP0();
    void WriteJFXXAPP0();
    bool WriteAPPx(int32_t first, int32_t last);
    bool WriteEXIFAPP1() { return WriteAPPx(1, 15); }
    bool WriteQuantizeTable();
    void WriteSOF(QELBHJPEGINFO::MARKER marker);
    void WriteFrameHeader() { WriteSOF(FrameMarker()); }
    int32_t WriteDHT(int32_t classAndId, const QELBHJHUFFMANTABLE& table, int32_t mode);
    void WriteHuffmanTable(int32_t scan, bool allDcOnly);
    void WriteSOS(int32_t scan, bool lossless);

    void LoadStdHuffTable();
    bool MakeHuffmanTable(QelBHJCoefReader& source, int32_t scan);
    bool WriteScans(QelBHJCoefReader& source);
    // The prepared coefficients dequantised and inverse-transformed into an image writer, MCU
    // by MCU, as the stream will decode; false without prepared coefficients or on a codec
    // error (m_Status -1).
    bool WriteDecodedImage(QelBHJImageWriter& writer);

    // The frame marker the frame-type rule picks.
    QELBHJPEGINFO::MARKER FrameMarker() const;
    bool IsJfif() const noexcept { return !m_bExif && m_Format != FORMAT_BARE_422; }

    QELBHJPEGINFO m_Info;
    QelBHJWriteSimpleBuffer m_Buffer;
    QelBHJImageReader* m_pImageReader;
    int64_t m_ProgressTotal = 0;
    int64_t m_ProgressCount = 0;
    int64_t m_ProgressStep = 1;
    int64_t m_ProgressLast = 0;
    std::unique_ptr<QelBHJCoefReadBuffer> m_pCoefReader;
    QelZJpegAppContainer* m_pAppContainer = nullptr;
    bool m_bOwnAppContainer = false;
    JPEG_FORMAT m_Format = FORMAT_AS_SOURCE;
    const QelZBuffer<uint8_t>* m_pThumbnail = nullptr;
    bool m_bHas16BitTable = false;
    bool m_bStdHuffman = true;
    int16_t m_Status = 0;
    bool m_bExif = false;
    bool m_bContinue = true;

private:
    void DropContainer();
    bool CountMCU();
    int64_t m_ProgressNext = 0;  // the count at which CountMCU next computes the step
    void ScanLayout(int32_t scan, QELBHJPEGINFO::MCUINFO* layout) const;
};
