// Helpers of the JPEG codec tests: byte sources that deliver their bytes in blocks of a chosen
// size, a byte sink, and running peer tools.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qelbh/jpeg/QelBHJReadBuffer.h"
#include "qelbh/jpeg/QelBHJWriteBuffer.h"

namespace morvelin_jpeg_test {

// The root of a reader chain over bytes in memory, handing out at most `chunk` bytes per read,
// so that the readers above it refill at every chunk boundary.
class ChunkSource : public QelBHJReadBuffer {
public:
    ChunkSource(std::vector<uint8_t> bytes, int32_t chunk)
        : m_Bytes(std::move(bytes)), m_Pos(0), m_Chunk(chunk) {}
    int32_t ReadNBytes(uint8_t* dst, int32_t count) override {
        const int32_t n = std::min<int32_t>({count, m_Chunk, int32_t(m_Bytes.size()) - m_Pos});
        if (n <= 0) return 0;
        if (dst) std::memcpy(dst, m_Bytes.data() + m_Pos, size_t(n));
        m_Pos += n;
        return n;
    }

    std::vector<uint8_t> m_Bytes;
    int32_t m_Pos;
    int32_t m_Chunk;
};

// A root over the bytes and the child reader that reads from it.
struct ChunkReader {
    ChunkReader(std::vector<uint8_t> bytes, int32_t chunk)
        : root(std::move(bytes), chunk), child(root.CreateChildReadBuffer()) {}
    ~ChunkReader() { delete child; }
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;
    ChunkSource root;
    QelBHJReadBuffer* child;
};

// Collects what is written; counts the WriteNBytes calls.
class VectorSink : public QelBHJWriteBuffer {
public:
    void WriteByte(uint32_t b) override { bytes.push_back(uint8_t(b)); }
    void WriteNBytes(const uint8_t* data, int32_t count) override {
        ++blockWrites;
        bytes.insert(bytes.end(), data, data + count);
    }
    std::vector<uint8_t> bytes;
    int32_t blockWrites = 0;
};

// Runs a shell command; its standard output goes to *out. Returns the exit status, -1 when the
// command could not be run.
int RunCommand(const std::string& command, std::string* out);

// True when the program is found on the PATH.
bool HaveTool(const std::string& name);

// Every file below the samples folder that starts with a JPEG start marker, sorted.
std::vector<std::string> SampleJpegFiles();

std::vector<uint8_t> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace morvelin_jpeg_test
