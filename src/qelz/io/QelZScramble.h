// QelZScramble: a keyed permutation and mixing of bytes. It scrambles a buffer in place and
// restores it exactly with the same password, builds key-driven permutation tables, and turns a
// stream or file into a scramble file (a 256-byte header, optional extra data and Exif block,
// then the body) and back.
//
// This is obfuscation, not protection: the key is derived from the password by a few XORs and
// rotations, the transform is a permutation with XOR mixing, and the header carries a 16-bit check
// value of the password. Nothing here resists an attacker; do not use it to keep secrets.
//
// The constants of the transform (key rotation, block lengths, body chunk size) are part of the
// scramble file format: files are only readable with the values they were written with. They are
// named below.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZString.h"

class QelZStorage;
class QelZTiffExif;

// The 256-byte header of a scramble file (integers little-endian in the file).
struct _QELZSCRAMBLE_STORAGE_HEADER {
    char m_Signature[28];      // "QEL Scramble file format." 0x1A 0x00 0x00
    uint8_t m_Reserved1[36];   // zero
    uint32_t m_nZero;          // 0
    uint32_t m_nScrambled;     // 1: the content is scrambled
    uint32_t m_nHeaderSize;    // 256
    uint32_t m_nPasswordCRC;   // CRC-32 of the password (the low 16 bits are compared)
    uint32_t m_nExtraLength;   // bytes of extra data after the header
    uint32_t m_nExifLength;    // bytes of the Exif block after the extra data
    uint8_t m_Reserved2[168];  // zero
};

class QelZScramble {
public:
    // One step of the transform: the partner position and the operation (0 swap, 1 swap and
    // complement, 2 XOR with the partner).
    struct _SCRAMBLE_TBL {
        int32_t partner;
        int32_t operation;
    };

    enum _FILEFORMAT : int32_t {
        FILEFORMAT_PLAIN = 0,
        FILEFORMAT_WITH_EXIF = 1,  // the source carries Exif information the model can read
    };

    // Bits the key is rotated left by after each password byte.
    static constexpr int kKeyRotateBits = 13;
    // Buffers of up to this many bytes form one or two blocks (lengths from half the buffer to
    // all of it); longer ones are cut into blocks of kBlockMinBytes to kBlockMaxBytes.
    static constexpr int32_t kSmallBufferBytes = 512;
    static constexpr int32_t kBlockMinBytes = 256;
    static constexpr int32_t kBlockMaxBytes = 4096;
    // The body of a scramble file is scrambled in chunks of this many bytes.
    static constexpr int32_t kChunkBytes = 65536;
    static constexpr int32_t kHeaderBytes = 256;
    static constexpr int32_t kExifEstimateBytes = 65536;

    // Key 0, empty password.
    QelZScramble() : m_nKeyLow(0), m_nKeyHigh(0) {}

    // Derives the key from the password and keeps a copy of it; null gives an empty password
    // and key 0. Returns 0.
    int16_t SetPassword(const char* password);
    // The low 16 bits of the CRC-32 of the password.
    uint16_t CalcCRC16() const;
    uint64_t GetKey() const { return (uint64_t(m_nKeyHigh) << 32) | m_nKeyLow; }

    // The step for position index of a block of count bytes (count at least 2).
    static void MakeScramble(_SCRAMBLE_TBL* step, int32_t count, uint64_t key, int32_t index);
    // Scrambles (forward non-zero) or restores one block; fewer than 2 bytes stay as they are.
    static void Scramble(void* data, int32_t count, uint64_t key, uint8_t forward);
    // Scrambles or restores a whole buffer with the object's key, block by block. Returns 0.
    int16_t Scramble(void* data, int32_t length, uint8_t forward) const;
    // A key-driven permutation of 0 ... count-1; nothing for a count of 0 or less. Returns 0.
    int16_t MakeUpScrambleTbl(int32_t* table, int32_t count) const;

    // Forward: writes a scramble file of from (from its start) into to (at its start), with the
    // extra data and the Exif block (the given model, or for FILEFORMAT_WITH_EXIF one read from
    // the start of from). Backward: restores the body of the scramble file from into to, handing
    // back the extra data and the Exif information when asked. 0, -1 or the failing status.
    int16_t ScrambleStorage(QelZStorage* from, QelZStorage* to, uint8_t forward,
                            QelZBuffer<unsigned char>* extra, QelZTiffExif* exif,
                            _FILEFORMAT kind) const;
    // 0 when from is a scramble file for the current password; the header, extra data and Exif
    // information go where asked (a file without an Exif block leaves the model as it is) and
    // from stands at the body. -1 for a wrong password, a file that is not a scramble file or a
    // truncated one; a failing stream status; the Exif reader's status.
    int16_t CanScrambleStorageDecode(QelZStorage* from, QelZBuffer<unsigned char>* extra,
                                     _QELZSCRAMBLE_STORAGE_HEADER* header,
                                     QelZTiffExif* exif) const;
    // The same on the file at a UTF-8 path (opened for reading and closed again).
    int16_t CanScrambleFileDecode(const char* path, QelZBuffer<unsigned char>* extra,
                                  _QELZSCRAMBLE_STORAGE_HEADER* header, QelZTiffExif* exif) const;
    // ScrambleStorage from the source file into the target file (created, or emptied when it
    // exists).
    int16_t ScrambleFileFile(const char* sourcePath, const char* targetPath, uint8_t forward,
                             QelZBuffer<unsigned char>* extra, QelZTiffExif* exif,
                             _FILEFORMAT kind) const;

private:
    int16_t ScrambleForward(QelZStorage* from, QelZStorage* to,
                            const QelZBuffer<unsigned char>* extra, QelZTiffExif* exif,
                            _FILEFORMAT kind) const;

    uint32_t m_nKeyLow;
    uint32_t m_nKeyHigh;
    QelZString m_strPassword;
};
