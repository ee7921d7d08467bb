// QelECacheMan: the keyed cache of tiled images that also keeps its entries as cache files, so
// that an intermediate image outlives the memory cache and the run. With the disk use on, a key
// that the memory list does not hold is looked for as the file "<prefix><key text>.zoc" in the
// subfolder of the cache folder named by the key text's last character, read back and stored in
// memory; WriteCachedObject writes a changed entry to its file (then the folder maintenance
// runs, at most once a minute). Deleting entries from memory never deletes files.
//
// The file lock serialises this cache's disk work and is always taken before the cache lock.
// Subfolders are made with mode 0700 and files with 0600; a cache folder that is a symbolic link
// or belongs to another user is refused.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "qele/cache/QelEGlobalTccbCacheElement.h"
#include "qely/QelYPathSpecA.h"
#include "qelz/runtime/QelZCacheMan.h"
#include "qelz/runtime/QelZString.h"


// The folder operations of the disk-backed cache.
class QelECacheManFiles {
public:
    // An existing folder of the calling user that is not a symbolic link.
    static bool IsOwnFolder(const std::string& folder);
    // Creates folder (one level, mode 0700) when missing and checks it is the user's own. 0 or -1.
    static int16_t MakeOwnFolder(const std::string& folder);
    // Stamps the file's update time with the current time (the file was used). 0 or -1.
    static int16_t TouchFile(const std::string& path);
    // The runs of the engine's folder maintenance after a write.
    static int16_t MaintenanceAfterWrite(bool failed);
    // A path as the path object of the platform layer.
    static QelYPathSpecA ToPath(const std::string& path);
};

template <class T>
class QelECacheMan : public QelZCacheMan<T> {
    using Base = QelZCacheMan<T>;

public:
    QelECacheMan() : m_bDiskCache(0) {}
    ~QelECacheMan() override = default;

    // Switches the disk use on for folder (a folder of the calling user, not a symbolic link)
    // with file names starting with prefix; an empty or null folder switches it off. Under the
    // file lock. 0, or -1 for a refused folder (the disk use is then off).
    int16_t SetDiskCache(const char* folder, const char* prefix) {
        QelZStBlock<QelZBlockSemaphore> files(&m_FileLock);
        m_bDiskCache = 0;
        m_Folder.clear();
        m_Prefix = prefix ? prefix : "";
        if (!folder || !*folder) return 0;
        std::string f(folder);
        while (f.size() > 1 && f.back() == '/') f.pop_back();
        if (!QelECacheManFiles::IsOwnFolder(f)) return -1;
        m_Folder = f;
        m_bDiskCache = 1;
        return 0;
    }
    bool IsDiskCache() const noexcept { return m_bDiskCache != 0; }

    // The file of a key: folder / last key character / prefix + key text + ".zoc".
    std::string Key2PathText(const QelZCacheManKey& key) const {
        const QelZString text = key.GetKeyNoString();
        const std::string k(static_cast<const char*>(text));
        return m_Folder + "/" + k.substr(k.size() - 1) + "/" + m_Prefix + k + ".zoc";
    }
    QelYPathSpecA Key2Path(const QelZCacheManKey& key) const {
        return QelECacheManFiles::ToPath(Key2PathText(key));
    }

    // On a memory miss with the disk use on, the file: read back (and stored in memory) when a
    // holder is given, else only tested for existence.
    int16_t Get(const QelZCacheManKey& key, QelZObjContainer<T>* holder, uint8_t touch, int32_t* index) override {
        QelZStBlock<QelZBlockSemaphore> files(&m_FileLock);
        if (Base::Get(key, holder, touch, index) == 0) return 0;
        if (!m_bDiskCache) return -1;
        const std::string path = Key2PathText(key);
        if (!holder) return T::ReadFile(path.c_str(), nullptr, &key);
        const int16_t st = LoadFile(key, path);
        if (st != 0) return st;
        const int16_t found = Base::Get(key, holder, touch, index) == 0 ? 0 : -1;
        if (found == 0) QelECacheManFiles::TouchFile(path);
        return found;
    }
    using Base::Get;

    int16_t Get(const QelZCacheManKey& key, QelZObjContainer<T>* holder, QelZObjContainerModify<T>* modify,
                uint8_t tryLock, uint8_t touch, int32_t* index) override {
        QelZStBlock<QelZBlockSemaphore> files(&m_FileLock);
        if (Base::Get(key, holder, modify, tryLock, touch, index) == 0) return 0;
        if (!m_bDiskCache) return -1;
        const std::string path = Key2PathText(key);
        if (!holder && !modify) return T::ReadFile(path.c_str(), nullptr, &key);
        const int16_t st = LoadFile(key, path);
        if (st != 0) return st;
        const int16_t found = Base::Get(key, holder, modify, tryLock, touch, index) == 0 ? 0 : -1;
        if (found == 0) QelECacheManFiles::TouchFile(path);
        return found;
    }

    // Writes the entry holding modify's object to its file. -1 with the disk use off, for an
    // empty guard or an object the cache no longer holds (nothing is written); the write's
    // status when it fails twice (the second time after making the subfolder).
    int16_t WriteCachedObject(const QelZObjContainerModify<T>& modify) override {
        if (!m_bDiskCache || !modify.Get()) return -1;
        QelZStBlock<QelZBlockSemaphore> files(&m_FileLock);
        QelZCacheManKey key;
        if (Base::Get(modify, nullptr, &key, 1) != 0) return -1;
        const std::string path = Key2PathText(key);
        int16_t st = T::WriteFile(path.c_str(), modify.Get(), &key);
        if (st != 0) {
            QelECacheManFiles::MakeOwnFolder(path.substr(0, path.rfind('/')));
            st = T::WriteFile(path.c_str(), modify.Get(), &key);
        }
        QelECacheManFiles::MaintenanceAfterWrite(st != 0);
        return st;
    }

    QelZBlockSemaphore& GetFileLock() noexcept { return m_FileLock; }

private:
    // Reads the file of key into memory (the caller holds the file lock).
    int16_t LoadFile(const QelZCacheManKey& key, const std::string& path) {
        QelZObjContainer<T> read;
        const int16_t st = T::ReadFile(path.c_str(), &read, &key);
        if (st != 0) return st;
        Base::Set(key, read);
        return 0;
    }

    std::string m_Prefix;
    std::string m_Folder;
    QelZBlockSemaphore m_FileLock;
    std::atomic<uint8_t> m_bDiskCache;
};
