#include "qelz/tccb/QelE.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "qelz/exif/QelZTiffExif.h"

namespace {
std::mutex g_softwareLock;
std::string g_softwareName;
std::mutex g_exifLock;
std::unique_ptr<QelZTiffExif> g_exifPrototype;
QelZBuffer<uint8_t> g_iccProfiles[3];
}  // namespace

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

const char* QelE::GetSoftwareName() {
    std::lock_guard<std::mutex> lock(g_softwareLock);
    return g_softwareName.empty() ? nullptr : g_softwareName.c_str();
}

void QelE::SetSoftwareName(const char* name) {
    std::lock_guard<std::mutex> lock(g_softwareLock);
    g_softwareName = name ? name : "";
}

QelZTiffExif* QelE::CreateTiffExif() {
    std::lock_guard<std::mutex> lock(g_exifLock);
    return g_exifPrototype ? g_exifPrototype->Dup() : nullptr;
}

void QelE::SetTiffExifPrototype(const QelZTiffExif* exif) {
    std::unique_ptr<QelZTiffExif> fresh(exif ? exif->Dup() : nullptr);
    std::lock_guard<std::mutex> lock(g_exifLock);
    g_exifPrototype.swap(fresh);
}

const QelZBuffer<uint8_t>* QelE::GetICCProfile(_ICC_PROFILE_KIND kind) {
    if (kind < 0 || kind > 2) return nullptr;
    const QelZBuffer<uint8_t>& b = g_iccProfiles[kind];
    return b.GetCount() > 0 && b.GetData() ? &b : nullptr;
}

int16_t QelE::SetICCProfile(_ICC_PROFILE_KIND kind, const void* data, int32_t length) {
    if (kind < 0 || kind > 2) return -1;
    QelZBuffer<uint8_t> fresh;
    if (data && length > 0) {
        if (!fresh.NewFunc(length, 1)) return -1;
        std::memcpy(fresh.GetData(), data, size_t(length));
    }
    g_iccProfiles[kind] = fresh;
    return 0;
}
