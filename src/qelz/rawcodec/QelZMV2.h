// The pattern-learning demosaic engine, in the least form its callers need. The engine judges
// the local pattern of each pixel and develops it with learned patterns read from a knowledge
// file. This system has no description of the learned algorithm or of its knowledge file, so
// ReadKnoledge always fails with a status and the develop part refuses every pass: the engine
// is never made at start-up, and the develop chain builds no MV20 node without one.
//
// The develop part keeps its line buffers in the object, so one pass at a time runs on an
// engine: a user holds the engine exclusively from Begin to End (LockPass / UnlockPass).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "qelz/rawcodec/QelZMV2TypeDefine.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZPixel.h"

// One raw sample of the develop part's input lines.
typedef uint16_t _QELZMV2_RAWPIXEL;

class QelZMV2Develop {
public:
    // The status of a pass refused because no learned knowledge fits the judge.
    static constexpr int16_t kErrNoKnowledge = -1;

    QelZMV2Develop() = default;
    virtual ~QelZMV2Develop() = default;
    QelZMV2Develop(const QelZMV2Develop&) = delete;
    QelZMV2Develop& operator=(const QelZMV2Develop&) = delete;

    // Begins a pass: 0 when the judge's pattern counts match the learned knowledge, -1
    // otherwise (always, without knowledge).
    virtual int16_t Begin();
    // Develops width pixels into out (blue, green, red; the fourth channel 4095) from the seven
    // lines lines[0..6] (rows -3 to +3, each at output column 0); step is the column step of the
    // colour phase. 0, or -1 (always, without knowledge).
    virtual int16_t DevelopLine(_QELZPIXEL64* out, const _QELZMV2_RAWPIXEL* const* lines,
                                QelZMV2TypeDefine::_COLORADDRESS address, int32_t width, int32_t step);
    // Ends the pass and frees its line buffers. 0.
    virtual int16_t End();
};

class QelZMV2 : public QelZObjContents {
public:
    // The status of ReadKnoledge: no knowledge-file format is known to this system.
    static constexpr int16_t kErrUnknownKnowledge = -1;
    // The status of LockPass when the calling thread already holds the engine.
    static constexpr int16_t kErrPassHeld = -1;

    QelZMV2() = default;
    ~QelZMV2() override = default;
    QelZMV2(const QelZMV2&) = delete;
    QelZMV2& operator=(const QelZMV2&) = delete;

    // Reads the learned knowledge from a platform file reference: kErrUnknownKnowledge.
    virtual int16_t ReadKnoledge(const void* fileRef);
    // The develop part.
    virtual QelZMV2Develop* GetDevelop() { return &m_Develop; }

    // Takes the engine for one pass, waiting while another thread holds it: 0, or
    // kErrPassHeld when the calling thread holds it already (a second pass would share the
    // develop part's buffers).
    int16_t LockPass();
    // Gives the engine back; only the holder's call counts.
    void UnlockPass();

private:
    QelZMV2Develop m_Develop;
    std::mutex m_PassMutex;
    std::atomic<uint64_t> m_nPassOwner{0};
};
