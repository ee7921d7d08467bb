#include "qelz/tccb/QelE.h"

QelEInvokeFunctions QelE::ms_invokeFunctions;

void QelE::SetInvokeFunctions(const QelEInvokeFunctions& functions) { ms_invokeFunctions = functions; }

QelZTccb* QelE::CreateTccb(int32_t pixelSize, const void* pattern, int32_t patternLength) {
    const auto fn = ms_invokeFunctions.m_pfnCreateTccb;
    return fn ? fn(pixelSize, pattern, patternLength) : nullptr;
}

QelZBSBitmap* QelE::CreateBSBitmap(QelZTccb* image) {
    const auto fn = ms_invokeFunctions.m_pfnCreateBSBitmap;
    return fn ? fn(image) : nullptr;
}

QelZTccb* QelE::ReadImageFile(const void* file, uint8_t flag) {
    const auto fn = ms_invokeFunctions.m_pfnReadImageFile;
    return fn ? fn(file, flag) : nullptr;
}

int16_t QelE::WriteImageFile(QelZTccb* image, const void* file) {
    const auto fn = ms_invokeFunctions.m_pfnWriteImageFile;
    return fn ? fn(image, file) : 0;
}
