// QelZTccbManager: owns every section of tiled images and, through its store manager
// (QelZMemVirtualManager), their block stores and the one pool of real memory they share. It
// sets up the pool, makes a section together with a new store and its swap files or reopens one
// from the files an earlier close left, finds sections by name or position, spreads paging
// requests over all sections, and closes or disposes of sections and finally of everything.
//
// Files of a section named N in the folder of the specification given: "N.vm0" (the store's
// blocks), "N.vm1" (the store's map) and "N.tcs" (the section file). Closing keeps them,
// disposing deletes them.
//
// The manager has no lock of its own: the section list locks each of its steps, and the paging
// walks take each section's lock in turn, never two at once.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZListMT.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/vm/QelZMemVirtualManager.h"

class QelZFileSpecify;
class QelZMemAlloc;
class QelZMemVirtual;
class QelZMemVirtualFileIO;

class QelZTccbManager {
public:
    QelZTccbManager() = default;
    // Runs End.
    virtual ~QelZTccbManager();
    QelZTccbManager(const QelZTccbManager&) = delete;
    QelZTccbManager& operator=(const QelZTccbManager&) = delete;

    // A pool of ceil(bytes / blockBytes) blocks of blockBytes (none for a count below 1, which
    // the store manager refuses) through alloc (the pool's own when null). The third argument
    // is not used. The store manager's status (kQelZVMErrAlreadyInit when set up before).
    int16_t Init(int32_t bytes, QelZMemAlloc* alloc, int32_t unused, int32_t blockBytes);
    // A new open section named name with a new store of ceil(initialBytes / B) blocks that may
    // grow to ceil(limitBytes / B) blocks by steps of 1/64 of that (1 to 1024), appended to the
    // list; io is the swap-file access (the store's own when null). Null on failure; a store
    // made for a section that then fails is disposed of with its new files.
    QelZTccbSection* Create(uint64_t initialBytes, const char* name, const QelZFileSpecify* spec,
                            QelZMemVirtualFileIO* io, uint64_t limitBytes);
    // Reopens a section and its store from their files, appended to the list; null on failure
    // (a reopened store whose section file cannot be read is closed again, files untouched).
    // For both, a null spec places the files in the private temporary-items folder
    // (HostTemporaryItemsFolder).
    QelZTccbSection* Open(const char* name, const QelZFileSpecify* spec, QelZMemVirtualFileIO* io,
                          uint64_t limitBytes);
    // Closes a section and its store, keeping their files, and destroys the section object. The
    // store manager's status when closing the store failed, else the section's;
    // kQelZTccbErrNotInList for a section not in the list.
    int16_t Close(QelZTccbSection* section);
    // Destroys a section's images and files, its store and the section object; the section's
    // status, or kQelZTccbErrNotInList.
    int16_t Dispose(QelZTccbSection* section);
    // Disposes of every section, then ends the store manager (its status).
    int16_t End();

    // The first section of that name (byte-wise), or null.
    QelZTccbSection* GetSection(const char* name);
    // The section at a position (the last for a negative one), or null.
    QelZTccbSection* GetSection(int32_t position);
    int32_t GetSectionNum() const noexcept { return m_SectionList.GetNum(); }

    // Up to count dirty blocks written over all sections, from the last section to the first
    // (all when negative): the number written, or the first negative status of a store.
    int32_t FlushDirtyBlock(int32_t count);
    // Up to count blocks read back in the same way: the number read or a negative status.
    int32_t SwapInBlock(int32_t count);
    // Flushes every store's swap file: the first failing status, or 0.
    int16_t FlushFileBuffers();

    // A new, closed section over store; null on failure. Platforms make their own class.
    virtual QelZTccbSection* NewTccbSection(QelZMemVirtual* store);

    // The store manager (block size, pool, memory pressure).
    QelZMemVirtualManager& GetMemVirtualManager() noexcept { return m_VMManager; }

    // Block counts of Create and Open: ceil(bytes / blockBytes), at most INT32_MAX; the growth
    // step for a block limit.
    static int32_t BlocksOf(uint64_t bytes, uint32_t blockBytes) noexcept;
    static int32_t GrowthStepOf(int32_t blockLimit) noexcept;

private:
    // The specification of a section's files: spec's folder (or the temporary-items folder)
    // with the section's name; false for a name that is not a plain file name or too long.
    static bool SectionFileSpec(const char* name, const QelZFileSpecify* spec, QelZFileSpecify* file);
    // Unlinks a section of the list (searched from the last); whether it was there.
    bool Remove(QelZTccbSection* section);

    QelZMemVirtualManager m_VMManager;
    QelZListPtrMT<QelZTccbSection> m_SectionList;
};
