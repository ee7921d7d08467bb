// QelE, the image engine's static facade: here its hook table and the calls that go through it.
// The application registers the table once on the main thread before any engine thread exists;
// afterwards it is only read, so the calls take no lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZThreadBase.h"
#include "qelz/tccb/QelEInvokeFunctions.h"

class QelEImageInfo;
class QelYActiveSleep;
class QelYPathSpecA;
class QelYPathSpecDirA;
class QelYPathSpecFileKind;
class QelZStorageFile;
class QelZTiffExif;
template <class T>
class QelZObjContainer;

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

    // The engine's software name (a copy is kept); null when it is empty. The pointer is valid
    // until the next SetSoftwareName: callers copy it at once.
    static const char* GetSoftwareName();
    static void SetSoftwareName(const char* name);

    // Duplicates of the engine's prototype TIFF/Exif model and image information record; null
    // while there is none. Setting a prototype keeps a duplicate; a null model removes the
    // model's prototype, a null record makes a new default record the prototype (the engine's
    // start without a record of its own). The image information pair is implemented by the
    // image engine library.
    static QelZTiffExif* CreateTiffExif();
    static void SetTiffExifPrototype(const QelZTiffExif* exif);
    static QelEImageInfo* CreateImageInfo();
    static void SetImageInfoPrototype(const QelEImageInfo* info);

    // The engine's built-in ICC profiles of kinds 0, 1 and 2 (the colour-space codes sRGB, Adobe
    // RGB and the third space of the image information record). Loaded at start-up, before any
    // engine thread exists; null for another kind or a profile not loaded.
    typedef int32_t _ICC_PROFILE_KIND;
    static const QelZBuffer<uint8_t>* GetICCProfile(_ICC_PROFILE_KIND kind);
    // Copies the bytes in (null or a length of 0 or less unloads the kind); -1 for another kind.
    static int16_t SetICCProfile(_ICC_PROFILE_KIND kind, const void* data, int32_t length);

    // Decodes the JPEG file (a platform file reference) into a new 4-byte tiled image made
    // through the create-image hook; null when the file cannot be opened or decoded.
    // Implemented by the image engine library.
    static QelZTccb* ReadJpegFile(const void* file);

    // A new file stream on a platform file reference, not yet opened; with useAccessMethod and
    // a special file-access method set (1 to 3), the platform's read-ahead stream, otherwise
    // the ordinary one. Null on failure. Implemented by the image engine library.
    static QelZStorageFile* CreateStorageFile(const void* file, uint8_t useAccessMethod);
    // The same for the path's file; null for a path that names no file.
    static QelZStorageFile* CreateStorageFile(const QelYPathSpecA& path, uint8_t useAccessMethod);
    // The same stream adopted by the holder: 0, or -1 when none could be made.
    static int16_t CreateStorageFile(QelZObjContainer<QelZStorageFile>* holder, const QelYPathSpecA& path,
                                     uint8_t useAccessMethod);
    // The engine's file-access method: 0 the ordinary stream, 1 to 3 the special methods.
    static std::atomic<int32_t> m_FileAccessMethod;

    // The CPU throttle of image processing: when m_CPULoad lies between 10 and 100, a new
    // throttle configured with it and m_MaxOccupyTime (microseconds) goes into the holder and
    // the result is 0; otherwise the holder is left as it is and the result is -1. Implemented
    // by the image engine library.
    static int16_t GetActiveSleepObject(QelZObjContainer<QelYActiveSleep>* holder);
    // Processor load in percent that image processing aims at (default 100) and the longest
    // time a thread runs without giving up the processor (default 50000 microseconds).
    static std::atomic<int32_t> m_CPULoad;
    static std::atomic<int32_t> m_MaxOccupyTime;
    // The thread priority of image processing (0: leave unchanged); every pipeline-stage and
    // filter-thread job reads it when it starts.
    static std::atomic<QelZThreadBase::_THREAD_PRIORITY> m_ThreadPriority;
    static void SetThreadPriorityOnImageProcessing(QelZThreadBase::_THREAD_PRIORITY priority) {
        m_ThreadPriority.store(priority, std::memory_order_relaxed);
    }

    // ---- The engine's global disk cache (implemented by the image engine library) ----
    // The folder of the global disk cache: a copy of dir, or none for null. 0.
    static int16_t SetGlobalCacheDirectory(const QelYPathSpecDirA* dir);
    // Copies the folder into out: 0, or -1 for a null out or when no folder is set.
    static int16_t GetGlobalCacheDirectory(QelYPathSpecDirA* out);
    // The kind of the global cache's files, ".zoc".
    static QelYPathSpecFileKind GetGlobalCacheFileKind();
    // The most the folder may hold, in bytes (10 GiB at start). 0.
    static int16_t SetGlobalCacheLimit(uint64_t bytes);
    static uint64_t GetGlobalCacheLimit();
    // Keeps the folder within its limit: the ".zoc" and ".mvi" files of the folder and of its
    // subfolders (one level deep) are deleted oldest first while they hold more than the limit;
    // with allFiles every one of them. -1 without a folder, else 0.
    static int16_t GlobalCacheDirectoryMaintenance(uint8_t allFiles);
    // The same with allFiles 0 when the last automatic run is more than 60 s ago or none is
    // recorded (its result); otherwise 1 and nothing is done.
    static int16_t GlobalCacheDirectoryMaintenanceAutomatic();
    // The clock of the automatic runs in microseconds (null: the system's monotonic clock).
    using GlobalCacheClock = int64_t (*)();
    static void SetGlobalCacheClock(GlobalCacheClock clock);

    static QelEInvokeFunctions ms_invokeFunctions;
};
