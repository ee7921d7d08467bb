// QelEImageServerFilterF: a filter node whose pixel work is done by a line kernel (QelFBase).
// The node opens the kernel over the rectangle being read, hands it a callback through which
// the kernel pulls source rows, and asks it for each output row. The output is described as the
// source is: the kernel delivers rows in its source's pixel format.
#pragma once

#include <cstdint>

#include "qele/kernel/QelFBase.h"
#include "qele/node/QelEImageServerFilter.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelEImageServerFilterF : public QelEImageServerFilter {
public:
    static constexpr _OBJECT_TYPE kObjectType = 3060;

    QelEImageServerFilterF();
    // Neither closes nor deletes the kernel (its owner does).
    ~QelEImageServerFilterF() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    // Refused with the kernel's status when the kernel does not accept the source's pixel depth.
    int16_t SetSrc(QelEImageServer* src) override;
    // Opens the source's read and the kernel over rect; 0 with the node's locks held. -1 without
    // a kernel; the source's or the kernel's status.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // The kernel's next row. -1 without a kernel or an open read.
    int16_t GetLine(void* buffer) override;
    // Closes the source's read and the kernel. -1 without a source or an open read.
    int16_t CloseSequentialRead() override;

    // The kernel (not owned) and its parameter record; refused with the kernel's status when a
    // source is set whose pixel depth the kernel does not accept. A null kernel makes every read
    // fail.
    virtual int16_t SetFilter(QelFBase* kernel, void* param);

    // The kernel's source callback: the node's next source row. -1 for a null node.
    static int16_t GetLineFunc(void* node, void* buffer);

protected:
    QelFBase* m_pFilter;
    void* m_pFilterParam;
    QelZBlockSemaphore m_FilterLock;

private:
    uint8_t m_bOpen;  // a read is open (the node's lock is held)
};
