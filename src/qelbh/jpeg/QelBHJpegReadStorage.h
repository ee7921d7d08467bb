// QelBHJpegReadStorage: the JPEG decoder reading from a QelZStorage. It is opened once on a
// stream (at its current position), used, rewound as often as needed and closed; the stream is
// not owned. The lossless JPEG decoder derives from it.
#pragma once

#include <cstdint>

#include "qelbh/jpeg/QelBHJPEGDecoder.h"

class QelZStorage;

class QelBHJpegReadStorage : public QelBHJPEGDecoder {
public:
    // Progress callback: the user pointer and a percentage; false cancels the decode.
    using ProgressFunc = bool (*)(void* user, int32_t percent);

    QelBHJpegReadStorage();
    ~QelBHJpegReadStorage() override;

    // False for a null stream or when already open. Records the stream and its position; a
    // reduction of 2 or more asks for the scaled fast path, which this decoder does not have
    // (false).
    virtual bool Open(QelZStorage* storage, int32_t reduction);
    // True when it was open; the stream itself is left alone.
    virtual bool Close();

    // Reads up to count bytes from the stream at its position; the count delivered.
    int32_t ReadNBytes(uint8_t* dst, int32_t count) override;
    // A reader over the rest of the stream read into memory; null when that cannot be had.
    QelBHJReadBuffer* CreateChildReadBuffer() override;
    bool GetImageInfo(QELBHJIMAGEINFO* info, bool withTables, QELBHFORMATTYPE* format, bool* hasJFIF,
                      bool* hasExif) override;
    // The callback's answer; true without one.
    bool ReportProgression(int32_t percent) override;

    // Sets the stream back to the position it had at Open.
    void Rewind();
    void SetProgressCallback(ProgressFunc function, void* user) noexcept {
        m_pfnProgress = function;
        m_pProgressData = user;
    }

    QelZStorage* m_pStorage;
    ProgressFunc m_pfnProgress;
    void* m_pProgressData;
    bool m_bOpen;
    int32_t m_StartMarker;
};
