// QelEPathSpecA_UpdateTime: one cache file in the folder maintenance's list, ordered by its
// update time (oldest first). It refers to a path of the file listing, which it must not
// outlive, and records the file's update time when it is made.
#pragma once

#include "qely/QelYDateTime.h"
#include "qelz/runtime/QelZList.h"

class QelYPathSpecA;

class QelEPathSpecA_UpdateTime : public QelZListElement {
public:
    // Records the update time of the file at path (unset when there is no path or no file).
    explicit QelEPathSpecA_UpdateTime(const QelYPathSpecA* path);
    ~QelEPathSpecA_UpdateTime() override = default;

    // The recorded update time; unset for an element that refers to no path.
    QelYDateTime GetUpdateTime() const { return m_pPath ? m_UpdateTime : QelYDateTime(); }
    const QelYPathSpecA* GetPath() const noexcept { return m_pPath; }
    bool operator<(const QelEPathSpecA_UpdateTime& o) const { return GetUpdateTime() < o.GetUpdateTime(); }

private:
    const QelYPathSpecA* m_pPath;
    QelYDateTime m_UpdateTime;
};
