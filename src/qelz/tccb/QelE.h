// QelE, the image engine's static facade: here its hook table and the calls that go through it.
// The application registers the table once on the main thread before any engine thread exists;
// afterwards it is only read, so the calls take no lock.
#pragma once

#include <cstdint>

#include "qelz/tccb/QelEInvokeFunctions.h"

class QelE {
public:
    QelE() = delete;

    // Copies all six entries, replacing an earlier registration (null entries included).
    static void SetInvokeFunctions(const QelEInvokeFunctions& functions);
    // The create-image hook with the arguments unchanged; null without a hook.
    static QelZTccb* CreateTccb(int32_t pixelSize, const void* pattern, int32_t patternLength);
    // The create-bitmap hook; null without a hook.
    static QelZBSBitmap* CreateBSBitmap(QelZTccb* image);
    // The read-file hook; null without a hook.
    static QelZTccb* ReadImageFile(const void* file, uint8_t flag);
    // The write-file hook; 0 without a hook.
    static int16_t WriteImageFile(QelZTccb* image, const void* file);

    static QelEInvokeFunctions ms_invokeFunctions;
};
