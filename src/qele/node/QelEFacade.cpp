// The engine facade's entries that need the image engine: the prototype image information
// record, file streams and JPEG files, the CPU throttle and the thread priority of image
// processing.
#include <memory>
#include <mutex>
#include <new>

#include "host/tOSXFileSpec.h"
#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qele/node/QelEImageBasicFunctions.h"
#include "qele/node/QelEImageInfo.h"
#include "qely/QelYActiveSleep.h"
#include "qely/QelYPathSpecA.h"
#include "qely/QelYStorageFile.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/tccb/QelE.h"

namespace {
std::mutex g_infoLock;
std::unique_ptr<QelEImageInfo> g_infoPrototype;
}  // namespace

QelEImageInfo* QelE::CreateImageInfo() {
    std::lock_guard<std::mutex> lock(g_infoLock);
    return g_infoPrototype ? g_infoPrototype->Dup() : nullptr;
}

void QelE::SetImageInfoPrototype(const QelEImageInfo* info) {
    std::unique_ptr<QelEImageInfo> fresh(info ? info->Dup() : new QelEImageInfo());
    std::lock_guard<std::mutex> lock(g_infoLock);
    g_infoPrototype.swap(fresh);
}

// ---- CPU throttle and thread priority of image processing ----

std::atomic<int32_t> QelE::m_CPULoad{100};
std::atomic<int32_t> QelE::m_MaxOccupyTime{50000};
std::atomic<QelZThreadBase::_THREAD_PRIORITY> QelE::m_ThreadPriority{QelZThreadBase::THREAD_PRIORITY_UNCHANGED};

int16_t QelE::GetActiveSleepObject(QelZObjContainer<QelYActiveSleep>* holder) {
    const int32_t load = m_CPULoad.load(std::memory_order_relaxed);
    if (!holder || load < 10 || load > 100) return -1;
    QelYActiveSleep* sleep = new (std::nothrow) QelYActiveSleep();
    if (!sleep) return -1;
    sleep->m_nCPULoad = load;
    sleep->m_nMaxOccupyTime = m_MaxOccupyTime.load(std::memory_order_relaxed);
    *holder = sleep;
    return 0;
}

// ---- File streams and JPEG files ----

std::atomic<int32_t> QelE::m_FileAccessMethod{0};

QelZStorageFile* QelE::CreateStorageFile(const void* file, uint8_t useAccessMethod) {
    if (!file) return nullptr;
    const QelZFileSpecify4html spec(*static_cast<const tOSXFileSpec*>(file));
    const int32_t method = m_FileAccessMethod.load(std::memory_order_relaxed);
    try {
        if (useAccessMethod && method >= 1 && method <= 3) return new QelYStorageFile(&spec);
        return new QelZStorageFile(&spec);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

QelZStorageFile* QelE::CreateStorageFile(const QelYPathSpecA& path, uint8_t useAccessMethod) {
    if (!path.IsValid()) return nullptr;
    return CreateStorageFile(&path.GetFileAccessObject(), useAccessMethod);
}

int16_t QelE::CreateStorageFile(QelZObjContainer<QelZStorageFile>* holder, const QelYPathSpecA& path,
                                uint8_t useAccessMethod) {
    if (!holder) return -1;
    QelZStorageFile* storage = CreateStorageFile(path, useAccessMethod);
    if (!storage) return -1;
    *holder = storage;
    return 0;
}

QelZTccb* QelE::ReadJpegFile(const void* file) {
    std::unique_ptr<QelZStorageFile> storage(CreateStorageFile(file, 1));
    if (!storage || storage->Open(QelZFile::PERM_READ) != 0) return nullptr;
    QelZTccb* image = QelEImageBasicFunctions::CreateTccb(4);
    if (!image) return nullptr;
    if (QelBHJpegTools::ReadJpeg(*storage, image, false, false, nullptr) != 0) {
        if (image->DisposeMySelf() != 0) delete image;
        return nullptr;
    }
    return image;
}
