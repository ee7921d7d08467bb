#include "qelz/tccb/QelZTccbConvertBase.h"

#include <new>

#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbTools.h"

QelZTccb* QelZTccbConvertBase::CreateTccbTarget(QelZTccb* source) {
    if (!source) return nullptr;
    QelZStBlock<QelZBlockSemaphore> lock(&source->GetTccbLock());
    QelZTccbSection* section = source->GetSection();
    return section ? section->DupTccb(QelZRect(), source, 0, -1, 0, nullptr) : nullptr;
}

int16_t QelZTccbConvertBase::ConvertTccb(QelZTccb* target, QelZTccb* source, const QelZRect& rect, QelZRect* done) {
    const int16_t st = (target && source)
                           ? QelZTccbTools::BlockTransfer(source, rect, target, QelZPoint(rect.left, rect.top), nullptr)
                           : kQelZTccbErrRefused;
    if (done) *done = st == 0 ? rect : QelZRect();
    return st;
}

QelZTccbConvertBase* QelZTccbConvertBase::Dup() const { return new (std::nothrow) QelZTccbConvertBase; }

int16_t QelZTccbConvertBase::WriteTo(QelZFileFormat*) { return -1; }

int16_t QelZTccbConvertBase::ReadFrom(QelZFileFormat*) { return -1; }
