// A small reader and writer of whole JPEG streams for tests, built on the codec's byte, bit and
// entropy layers: it reads the quantised coefficients of every component of a Huffman-coded
// 8-bit frame (sequential or progressive), and writes coefficients back as a stream with a
// given scan script and optimal tables. It stands in for the full decoder and encoder, which
// are built separately.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelbh/jpeg/QelBHJHuffman.h"

namespace morvelin_jpeg_test {

struct JpegComponent {
    int32_t id = 0, h = 1, v = 1, tq = 0;
    int32_t blocksWide = 0, blocksHigh = 0;  // allocated blocks (whole MCUs)
    int32_t realWide = 0, realHigh = 0;      // blocks the component's samples cover
    std::vector<QELBHJCOEFBLOCK> blocks;
};

struct JpegScanRecord {
    std::vector<int32_t> components;  // frame component indexes
    std::vector<int32_t> dcTable, acTable;
    QELBHJPEGINFO::SCANINFO scan{};
    QELBHJHUFFMANTABLE dc[4]{}, ac[4]{};  // the tables in force when the scan was read
};

struct JpegCoefficients {
    int32_t sofMarker = 0;
    int32_t width = 0, height = 0;
    int32_t maxH = 1, maxV = 1;
    int32_t restartInterval = 0;
    std::vector<JpegComponent> components;
    std::vector<JpegScanRecord> scans;
    std::vector<std::vector<uint8_t>> dqtSegments;  // payloads
    std::vector<uint8_t> sofPayload;
};

// Reads a stream (delivered to the codec's readers in blocks of `chunk` bytes). False with a
// reason when the stream is not one the codec's coders handle (arithmetic, lossless, 12-bit)
// or could not be read.
bool ReadJpegCoefficients(const std::vector<uint8_t>& bytes, int32_t chunk, JpegCoefficients& out,
                          std::string* why);

// Writes the coefficients as a stream: SOI, the DQT segments, the frame header with the given
// SOF marker, then for each scan of the script its optimal Huffman tables, scan header and
// data, then EOI. Interleaved scans list several components; restart sets the interval.
std::vector<uint8_t> WriteJpegCoefficients(const JpegCoefficients& coefficients, int32_t sofMarker,
                                           const std::vector<JpegScanRecord>& script,
                                           int32_t restart);

// Counts of all coefficients equal, component by component (only the blocks the samples cover).
bool SameCoefficients(const JpegCoefficients& a, const JpegCoefficients& b, std::string* where);

// Optimal tables for one scan of the coefficients, table number by table number, as the
// encoder's statistics pass makes them (restart: the interval in MCUs).
void OptimalScanTables(const JpegCoefficients& c, const JpegScanRecord& s, int32_t restart,
                       QELBHJHUFFMANTABLE dc[4], QELBHJHUFFMANTABLE ac[4], bool used[4]);

}  // namespace morvelin_jpeg_test
