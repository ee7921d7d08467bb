// QelZHuffman: adaptive Huffman coding of a byte stream into one session of the container file
// format, or storing it unchanged when coding does not pay, and reading such a session back.
//
// The code needs no table in the stream: coder and decoder start from the same two-leaf tree (end
// of stream and escape) and adapt it identically after every byte; the escape introduces each
// byte value the first time it occurs, followed by its 8 bits; all counts are halved (the tree
// rebuilt) before the update of bytes interval+1, 2*interval+1 and so on. Codes are packed most
// significant bit first; the end-of-stream code ends the data and the last byte is filled with
// zero bits.
//
// Session (container format): 20-byte header {length, 1, type, parameter, 20} in the machine's
// byte order, then the payload: the method byte (0 stored, 1 coded), for method 1 the rebuild
// interval (signed 32-bit, machine order) and the coded bits, for method 0 the bytes unchanged.
// Optionally the 76-byte container file header comes first.
//
// A damaged coded stream (input ending before the end-of-stream code, an escape announcing a
// byte value the tree already holds) fails with -1; the decoder never grows its table past 515
// nodes. One object codes one stream at a time; nothing is shared between objects.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"

class QelZStorage;

class QelZHuffman {
public:
    static constexpr int32_t kSymbolCount = 258;          // 256 byte values, end, escape
    static constexpr int32_t kEndOfStream = 256;
    static constexpr int32_t kEscape = 257;
    static constexpr int32_t kNodeCount = 2 * kSymbolCount - 1;  // 515
    static constexpr int32_t kRootNode = 0;
    static constexpr int32_t kWindowBytes = 4096;
    static constexpr int32_t kCopyChunkBytes = 32768;
    static constexpr uint32_t kMatchAnyParameter = 0xFFFFFFFFu;

    struct _NODE {
        uint32_t weight;
        int32_t parent;
        uint8_t childIsLeaf;
        int32_t child;  // a leaf's symbol, or an inner node's first child (the second follows)
    };

    QelZHuffman();
    QelZHuffman(const QelZHuffman&) = delete;
    QelZHuffman& operator=(const QelZHuffman&) = delete;
    // Hands an attached source its position back (the reader's).
    virtual ~QelZHuffman();

    // --- The whole job -------------------------------------------------------------------------
    // Codes source from its position; writes the file header (fileHeader), the session header
    // and the payload to destination at its position. Method 1 when force is set or the source
    // is more than 4 bytes longer than its code, else method 0. Returns 0 or the first failing
    // status (nothing is written when coding fails).
    static int16_t CompressAdaptiveHuffman(QelZStorage* source, QelZStorage* destination,
                                           uint8_t force, int32_t interval, uint32_t type,
                                           uint32_t parameter, uint8_t fileHeader);
    // Finds the first session of the type (and parameter, unless kMatchAnyParameter) from the
    // source's position and writes its bytes to destination. byteOrder: in, the data's order
    // when there is no file header (0 little-endian, else big-endian; required then); out, the
    // low byte of the file header's byte-order word. outParameter receives the session's
    // parameter. On success the source stands at the session's end; on failure it is set back
    // where it was (the destination keeps what was written). 0, -1 or a stream status.
    static int16_t UncompressHuffman(QelZStorage* source, QelZStorage* destination, uint32_t type,
                                     uint32_t parameter, uint8_t* byteOrder,
                                     uint32_t* outParameter, uint8_t fileHeader);

    // --- One stream ----------------------------------------------------------------------------
    // The frequency table is not used (coding without one is the only form); an interval of 0
    // without a table is refused with -1.
    int16_t Encode(QelZStorage* source, QelZStorage* destination, int32_t interval,
                   const int32_t* frequencyTable = nullptr);
    int16_t Decode(QelZStorage* source, QelZStorage* destination, int32_t interval,
                   const int32_t* frequencyTable = nullptr);

    // --- Tree steps ----------------------------------------------------------------------------
    void InitializeTree();
    // Splits the last node into its old content and a new zero-weight leaf for symbol. 0, or -1
    // when the symbol already has a leaf, the table is full or the last node is not a leaf.
    int16_t AddNewNode(int32_t symbol);
    void SwapNodes(int32_t i, int32_t j);
    void UpdateTree(int32_t symbol);
    // Halves every count (rounding up) and rebuilds the inner nodes.
    void RebuildTree();
    // Sends the code of symbol (the escape and its 8 bits for a new one). 0 or a write status.
    int16_t EncodeSymbol(int32_t symbol);
    // Reads one symbol. 0, or -1 at the end of the input or on a damaged stream.
    int16_t DecodeSymbol(int32_t* symbol);

    // --- Bits ----------------------------------------------------------------------------------
    // Appends the low count bits of bits (count up to 32), most significant first.
    int16_t OutputBits(uint32_t bits, int32_t count);
    // Moves whole bytes out while more than 8 bits are pending (they reach the destination in
    // blocks, at the latest with FlushBufferAll).
    int16_t FlushBuffer();
    // Writes everything, the last partial byte filled with zero bits.
    int16_t FlushBufferAll();
    void SetDstStorage(QelZStorage* destination);
    // Hands the previous source its position back, then reads the new one from its position.
    void SetSrcStorage(QelZStorage* source);

    // Counts every byte value of the whole stream (straight over its memory when the stream
    // exposes it, else reading from its position). 0 or the stream's failing status.
    static int16_t MakeFrequencyTable(QelZStorage* stream, int32_t* table);

    // Introspection for tests and tools.
    const _NODE& GetNode(int32_t i) const { return m_Nodes[i]; }
    int32_t GetLeaf(int32_t symbol) const { return m_Leaf[symbol]; }
    int32_t GetNextFreeNode() const { return m_nNextFreeNode; }

private:
    // The next input byte (0-255), or -1 at the end of the source or on a read failure.
    int32_t ReadByte();
    int32_t ReadBit();
    // Writes the coded bytes collected so far.
    int16_t WriteOutBlock();
    // The rebuild countdown and the update after a byte.
    void AfterByte(int32_t symbol, int32_t interval, int32_t& countdown);
    void DetachSource();

    int32_t m_Leaf[kSymbolCount];
    int32_t m_nNextFreeNode;
    _NODE m_Nodes[kNodeCount];
    QelZStorage* m_pDst;
    // The source and its window.
    QelZStorage* m_pSrc;
    int32_t m_nSrcPosition;
    QelZBuffer<unsigned char> m_Window;
    int32_t m_nWindowStart;
    int32_t m_nWindowEnd;
    int32_t m_nWindowBytes;
    uint32_t m_nBitBuffer;
    int32_t m_nBitCount;
    // The byte being taken apart by ReadBit and the bits left in it.
    uint32_t m_nInByte;
    int32_t m_nInBits;
    // Reading stops here (the end of the session being decoded).
    int32_t m_nSrcLimit;
    // Coded bytes waiting to be written.
    uint8_t m_OutBlock[kWindowBytes];
    int32_t m_nOutCount;
};
