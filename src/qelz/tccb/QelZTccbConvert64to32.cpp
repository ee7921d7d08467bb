#include "qelz/tccb/QelZTccbConvert64to32.h"

#include <cstring>
#include <new>

#include "qelz/colour/QelZColorConvert.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbTools.h"

QelZTccbConvert64to32::QelZTccbConvert64to32(const QelZTccbConvert64to32& src)
    : QelZTccbConvertBase(src), m_pConvert(src.m_pConvert ? src.m_pConvert->Dup() : nullptr) {}

QelZTccbConvert64to32::~QelZTccbConvert64to32() { delete m_pConvert; }

int16_t QelZTccbConvert64to32::SetConvert(const QelZColorConvert* convert) {
    if (!convert) return kQelZTccbErrRefused;
    QelZColorConvert* copy = convert->Dup();
    if (!copy) return -10003;
    delete m_pConvert;
    m_pConvert = copy;
    return 0;
}

QelZTccb* QelZTccbConvert64to32::CreateTccbTarget(QelZTccb* source) {
    if (!source) return nullptr;
    QelZTccbSection* section = source->GetSection();
    if (!section) return nullptr;
    QelZStBlock<QelZBlockSemaphore> lock(&source->GetTccbLock());
    // The default block supplies the colour of every area of the source without a block.
    QelZTccbPixelBlock block;
    if (source->LockPixelBlockForReference(&block, QelZTccb::kDefaultBlockAddress, QelZTccb::kDefaultBlockAddress) != 0 ||
        !block.memory) {
        if (block.memory) source->UnlockPixelBlock(&block, 0);
        return nullptr;
    }
    QelZPixel32 colour;  // opaque black
    if (m_pConvert && source->GetPixelSize() == 8) {
        _QELZPIXEL64 first;
        std::memcpy(&first, block.memory, sizeof(first));
        colour = m_pConvert->ConvertTo32(first);
    }
    QelZTccb* target = section->CreateTccb(4, &colour, 4, -1, 0, nullptr, -1);
    source->UnlockPixelBlock(&block, 0);
    return target;
}

int16_t QelZTccbConvert64to32::ConvertTccb(QelZTccb* target, QelZTccb* source, const QelZRect& rect, QelZRect* done) {
    if (!m_pConvert) return kQelZTccbErrRefused;
    return QelZTccbTools::Convert64to32(target, source, rect, m_pConvert, done);
}

QelZTccbConvertBase* QelZTccbConvert64to32::Dup() const { return new (std::nothrow) QelZTccbConvert64to32(*this); }

int16_t QelZTccbConvert64to32::WriteTo(QelZFileFormat*) { return -1; }

int16_t QelZTccbConvert64to32::ReadFrom(QelZFileFormat*) { return -1; }
