#include "qelbh/jpeg/QelBHJpegAppReplace.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJWriteBuffer.h"
#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qelbh/jpeg/QelBHJpegWriteStorage.h"
#include "qelz/exif/QelZJpegAppContainer.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

namespace {

using M = QELBHJPEGINFO;

bool IsApp(uint32_t m) { return m >= M::APP0 && m <= M::APP15; }
bool Standalone(uint32_t m) { return (m >= M::RST0 && m <= M::RST7) || m == M::SOI || m == M::EOI || m == 0x01; }

}  // namespace

int16_t QelBHJpegAppReplace::WriteEXIFAPPX(int32_t appNumber, QelZBuffer<uint8_t>& payload) {
    const int32_t length = payload.GetCount();
    if (!m_pStage || appNumber < 0 || appNumber > 15 || length < 0 || length + 2 > 0xFFFF) return -1;
    try {
        PutMarker(M::APP0 + appNumber, length);
        Put(payload.GetData(), length);
    } catch (const QelBHError&) {
        return -1;
    }
    return 0;
}

bool QelBHJpegAppReplace::Begin(QelZStorage& source, QelZStorage& target) {
    if (!OpenOutput(&target)) return false;
    if (!Open(&source)) return false;
    NewReadBuffer();
    if (!ScanSOI()) return false;
    const uint8_t soi[2] = {0xFF, 0xD8};
    Put(soi, 2);
    return true;
}

void QelBHJpegAppReplace::CopySegment(uint32_t marker) {
    if (Standalone(marker)) {
        const uint8_t code[2] = {0xFF, uint8_t(marker)};
        Put(code, 2);
        return;
    }
    QelBHJReadMarker seg(m_pReadBuffer);
    WriteXferFile(int32_t(marker), seg);
}

int16_t QelBHJpegAppReplace::CopyRest(QelZStorage& target) {
    FlushOutput();
    // The bytes the read buffer holds but has not handed out.
    int32_t held = m_pReadBuffer->Available();
    if (held > 0) {
        int32_t n = held;
        const int16_t st = target.Write(m_pReadBuffer->m_Cur, n);
        if (st != 0) return st;
        if (n != held) return QelZStorage::kErrWrite;
    }
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(65536);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const int32_t length = m_pStorage->GetLength();
    for (int32_t at = m_pStorage->GetMarker(); at < length;) {
        int32_t n = std::min<int32_t>(65536, length - at);
        int16_t st = m_pStorage->Read(buffer.data(), n);
        if (st != 0) return st;
        if (n <= 0) return QelZStorage::kErrEndOfData;
        int32_t w = n;
        st = target.Write(buffer.data(), w);
        if (st != 0) return st;
        if (w != n) return QelZStorage::kErrWrite;
        at += n;
    }
    return 0;
}

void QelBHJpegAppReplace::End() {
    Release();
    delete m_pBitBuffer;
    m_pBitBuffer = nullptr;
    delete m_pReadBuffer;
    m_pReadBuffer = nullptr;
}

int16_t QelBHJpegAppReplace::ReplaceApp1(QelZStorage& source, QelZStorage& target, const QelZJpegAppContainer& apps) {
    QelZBuffer<uint8_t> exif;
    const int16_t got = apps.GetAppData(1, &exif, 0);
    if (got != 0) return got;
    int16_t result = -1;
    try {
        if (Begin(source, target)) {
            bool written = false;
            for (;;) {
                const uint32_t m = m_pReadBuffer->ReadMarker();
                if (m == M::APP0 && !written) {
                    CopySegment(m);
                    continue;
                }
                if (IsApp(m)) {
                    QelBHJReadMarker seg(m_pReadBuffer);
                    const bool isExif = m == M::APP1 && seg.Remaining() >= 5 && std::memcmp(seg.m_Cur, "Exif", 5) == 0;
                    if (!written) {
                        if (WriteEXIFAPPX(1, exif) != 0) break;
                        written = true;
                    }
                    // Only one Exif segment: the source's leading ones give way to the new one.
                    if (!isExif) WriteXferFile(int32_t(m), seg);
                    continue;
                }
                if (!written) {
                    if (WriteEXIFAPPX(1, exif) != 0) break;
                    written = true;
                }
                CopySegment(m);
                result = CopyRest(target);
                break;
            }
        }
    } catch (const QelBHError&) {
        result = -1;
    } catch (const std::bad_alloc&) {
        result = -1;
    }
    End();
    return result;
}

int16_t QelBHJpegAppReplace::ReplaceApp(QelZStorage& source, QelZStorage& target, QelZJpegAppContainer* apps) {
    int16_t result = -1;
    try {
        if (Begin(source, target)) {
            bool ok = true;
            if (apps)
                for (int32_t n = 0; n < 16 && ok; ++n) {
                    QelZBuffer<uint8_t> payload;
                    if (apps->GetAppData(n, &payload, 0) == 0) ok = WriteEXIFAPPX(n, payload) == 0;
                }
            while (ok) {
                const uint32_t m = m_pReadBuffer->ReadMarker();
                if (m == M::SOF0 || m == M::DHT || m == M::DQT) {
                    CopySegment(m);
                } else if (IsApp(m) || m == M::COM) {
                    QelBHJReadMarker::SkipMarker(m_pReadBuffer);
                } else if (m == M::SOS) {
                    const uint8_t sos[2] = {0xFF, 0xDA};
                    Put(sos, 2);
                    result = CopyRest(target);
                    break;
                } else {
                    break;
                }
            }
        }
    } catch (const QelBHError&) {
        result = -1;
    } catch (const std::bad_alloc&) {
        result = -1;
    }
    End();
    return result;
}

int16_t QelBHJpegAppReplace::StripAppData(QelZStorage& source, QelZStorage& target) {
    return ReplaceApp(source, target, nullptr);
}

int16_t QelBHJpegTools::Rotate2(QelZStorage& source, QelZStorage& target, int32_t angle, QelZTccb* image, bool force,
                                QelZSize* sourceSize, QelZSize* targetSize, bool useExifOrientation, int32_t kind,
                                const QelZJpegAppContainer* apps) {
    if (kind != 1 && kind != 2 && kind != 4) return -1;
    const bool thumbnail = kind != 1;
    if (!apps)
        return Rotate(source, target, angle, image, force, sourceSize, targetSize, useExifOrientation, thumbnail, kind);
    try {
        QelZStorageMemoryWrite memory;
        const int16_t st =
            Rotate(source, memory, angle, image, force, sourceSize, targetSize, useExifOrientation, thumbnail, kind);
        if (st != 0) return st;
        memory.SetMarker(0, QelZStorage::FROM_BEGIN);
        QelBHJpegAppReplace replace;
        return replace.ReplaceApp1(memory, target, *apps);
    } catch (const std::bad_alloc&) {
        return -9;
    }
}
