#include "qelz/tccb/QelZTccbElement.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "host/HostTextIdentity.h"
#include "qelz/io/QelZFileFormat.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbConvertBase.h"
#include "qelz/tccb/QelZTccbConvertElement.h"
#include "qelz/tccb/QelZTccbSaveTbl.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/vm/QelZMemVirtualStatus.h"

namespace {

constexpr uint32_t kBlockEncodeMethod = 3;
constexpr int32_t kCopyPieceBytes = 65536;

inline int64_t FloorDiv(int64_t a, int64_t d) noexcept {
    int64_t q = a / d;
    if (a % d < 0) --q;
    return q;
}

// The handle that stands for block (column, row) of an image: its own, or its default block.
int32_t HandleAt(QelZTccb* image, int32_t column, int32_t row) {
    QelZStBlock<QelZBlockSemaphore> lock(&image->GetTccbLock());
    const int32_t own = image->GetBlock(column, row);
    return own >= 0 ? own : image->GetDefaultBlock();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Making and sharing

QelZTccbElement::QelZTccbElement(QelZTccb* image) { Init(image); }

QelZTccbElement::QelZTccbElement(QelZTccb* image, const char* name) {
    Init(image);
    m_bDirty = 0;
    m_strName = name ? name : "";
    if (name && *name) m_FileTime.SetFileLastModifiedDateTime(name);
}

QelZTccbElement::~QelZTccbElement() {
    DisposeImage(m_pTccb);
    DisposeImage(m_pConvertedTccb);
    if (m_pConvert) QelZTccbConvertElement::Delete(m_pConvert);
    m_pTccb = m_pConvertedTccb = nullptr;
    m_pConvert = nullptr;
}

void QelZTccbElement::Init(QelZTccb* image) {
    m_nRefCount = 1;
    m_pTccb = image;
    m_strName = "";
    m_FileTime = QelZDateTime();
    m_nDataPosition = 0;
    m_nDataLength = 0;
    m_nEncodeMethod = 1;
    m_ImageOnMemory.clear();
    m_bMultiWriteShrink = 0;
    m_bDirty = 1;
    m_bFileBacked = 0;
    m_bLoaded = 0;
    m_SavedRect = QelZRect();
    m_pConvert = nullptr;
    m_pConvertedTccb = nullptr;
    m_ConvertedRects.clear();
}

int16_t QelZTccbElement::Delete(QelZTccbElement* element) {
    if (!element || element->m_nRefCount < 1) return -1;
    if (element->m_nRefCount == 1) {
        delete element;
        return 0;
    }
    --element->m_nRefCount;
    return 0;
}

void QelZTccbElement::DisposeImage(QelZTccb* image) {
    // An image in no section's list is its holder's to delete.
    if (image && image->DisposeMySelf() != 0) delete image;
}

// ---------------------------------------------------------------------------------------------
// Access

QelZTccb* QelZTccbElement::GetTccbForModify(QelZTccbElement** holder) {
    if (!m_pTccb || m_nRefCount < 1) return nullptr;
    if (m_nRefCount == 1) {
        m_bDirty = 1;
        DisposeImageOnMemory();
        return m_pTccb;
    }
    if (!holder) return nullptr;
    QelZTccb* image = m_pTccb->DupTccb(-1, 0, nullptr);
    if (!image) return nullptr;
    QelZTccbElement* own = new (std::nothrow) QelZTccbElement(image);
    if (!own) {
        DisposeImage(image);
        return nullptr;
    }
    if (m_pConvert) own->m_pConvert = m_pConvert->Dup();
    if (m_pConvertedTccb) {
        own->m_pConvertedTccb = m_pConvertedTccb->DupTccb(-1, 0, nullptr);
        // Without the copy the new element converts afresh when asked.
        if (own->m_pConvertedTccb) own->m_ConvertedRects = m_ConvertedRects;
    }
    --m_nRefCount;
    *holder = own;
    return image;
}

int16_t QelZTccbElement::SetTccbConvert(const QelZTccbConvertBase* convert) {
    if (m_pConvert) QelZTccbConvertElement::Delete(m_pConvert);
    m_pConvert = convert ? new (std::nothrow) QelZTccbConvertElement(convert) : nullptr;
    return 0;
}

const QelZTccbConvertBase* QelZTccbElement::GetTccbConvertForReference() const {
    return m_pConvert ? m_pConvert->GetConvertForReference() : nullptr;
}

QelZTccbConvertBase* QelZTccbElement::GetTccbConvertForModify(QelZTccbElement** holder) {
    if (!GetTccbForModify(holder)) return nullptr;
    QelZTccbElement* element = (holder && *holder) ? *holder : this;
    return element->m_pConvert ? element->m_pConvert->GetConvertForModify(&element->m_pConvert) : nullptr;
}

void QelZTccbElement::Subtract(std::vector<QelZRect>* list, const QelZRect& cover) {
    std::vector<QelZRect> out;
    out.reserve(list->size() + 4);
    for (const QelZRect& l : *list) {
        const bool overlap = !l.IsEmpty() && !cover.IsEmpty() && cover.left < l.right && l.left < cover.right &&
                             cover.top < l.bottom && l.top < cover.bottom;
        if (!overlap) {
            out.push_back(l);
            continue;
        }
        const int32_t top = l.top > cover.top ? l.top : cover.top;
        const int32_t bottom = l.bottom < cover.bottom ? l.bottom : cover.bottom;
        if (cover.top > l.top) out.emplace_back(l.left, l.top, l.right, cover.top);
        if (cover.left > l.left) out.emplace_back(l.left, top, cover.left, bottom);
        if (cover.right < l.right) out.emplace_back(cover.right, top, l.right, bottom);
        if (cover.bottom < l.bottom) out.emplace_back(l.left, cover.bottom, l.right, l.bottom);
    }
    list->swap(out);
}

QelZTccb* QelZTccbElement::GetConvertedTccbForReferece(const QelZRect* rect) {
    if (!m_pConvert) return m_pTccb;
    // Converting brings the converted copy up to date; the converter itself does not change.
    auto* convert = const_cast<QelZTccbConvertBase*>(m_pConvert->GetConvertForReference());
    if (!convert || !m_pTccb) return nullptr;
    QelZRect wanted = rect ? *rect : m_pTccb->GetValidRect();
    if (wanted.IsEmpty()) wanted = QelZRect();

    // Appends what done adds to the converted area.
    auto record = [&](const QelZRect& done) {
        std::vector<QelZRect> pieces;
        if (!done.IsEmpty()) pieces.push_back(done);
        for (const QelZRect& c : m_ConvertedRects) Subtract(&pieces, c);
        m_ConvertedRects.insert(m_ConvertedRects.end(), pieces.begin(), pieces.end());
    };

    if (!m_pConvertedTccb) {
        m_pConvertedTccb = convert->CreateTccbTarget(m_pTccb);
        if (!m_pConvertedTccb) return nullptr;
        // Nothing asked for: nothing to convert yet.
        if (wanted.IsEmpty()) return m_pConvertedTccb;
        QelZRect done;
        if (convert->ConvertTccb(m_pConvertedTccb, m_pTccb, wanted, &done) != 0) return nullptr;
        record(done);
        return m_pConvertedTccb;
    }
    std::vector<QelZRect> missing;
    if (!wanted.IsEmpty()) missing.push_back(wanted);
    for (const QelZRect& c : m_ConvertedRects) Subtract(&missing, c);
    for (const QelZRect& n : missing) {
        QelZRect done;
        if (convert->ConvertTccb(m_pConvertedTccb, m_pTccb, n, &done) != 0) return nullptr;
        record(done);
    }
    return m_pConvertedTccb;
}

int16_t QelZTccbElement::InvalidateConvertedTccb(const _QELZRECT* rect) {
    if (!m_pConvertedTccb) return 1;
    if (rect) {
        const QelZRect r(*rect);
        if (!r.IsEmpty()) Subtract(&m_ConvertedRects, r);
    } else {
        m_ConvertedRects.clear();
    }
    if (!m_ConvertedRects.empty()) return 1;
    DisposeImage(m_pConvertedTccb);
    m_pConvertedTccb = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Memory

int16_t QelZTccbElement::InvalidateCache() {
    if (!m_bFileBacked || !m_bLoaded || m_bDirty || !m_pTccb) return 1;
    QelZTccbSection* section = m_pTccb->GetSection();
    if (!section) return 1;
    QelZTccb* empty = nullptr;
    {
        QelZStBlock<QelZBlockSemaphore> lock(&m_pTccb->GetTccbLock());
        empty = section->DupTccb(QelZRect(), m_pTccb, 0, -1, 0, nullptr);
    }
    if (!empty) return 1;
    DisposeImage(m_pTccb);
    m_pTccb = empty;
    m_bLoaded = 0;
    return 0;
}

void QelZTccbElement::DisposeImageOnMemory() {
    m_ImageOnMemory.clear();
    m_ImageOnMemory.shrink_to_fit();
}

int16_t QelZTccbElement::ReadTccbIfNot() { return kQelZVMErrNotSupported; }
int16_t QelZTccbElement::ReadImageOnMemory() { return kQelZVMErrNotSupported; }
int16_t QelZTccbElement::ReadImageOnMemory(const char*, int32_t, int32_t, const QelZDateTime&) {
    return kQelZVMErrNotSupported;
}

// ---------------------------------------------------------------------------------------------
// Container file

int16_t QelZTccbElement::WriteTo(QelZFileFormat* file, uint32_t method, QelZProgress* progress,
                                 QelZImageFileIOLayerInfo* info, uint8_t, QelZTccbSaveTbl* table, uint8_t, uint8_t) {
    if (!file) return -1;
    uint32_t p0 = 0;
    if (int16_t st = file->GetFilePointer(&p0)) return st;
    int32_t header[4] = {kRecordVersion, 0, 0, 0};
    if (int16_t st = file->Write(header, sizeof header)) return st;
    const uint32_t p1 = p0 + kRecordHeaderBytes;
    if (!m_pTccb || !m_pTccb->GetSection()) return -1;
    // The section's writer takes the image's lock, then its own.
    if (int16_t st = m_pTccb->GetSection()->WriteTccb(m_pTccb, file, method, progress, info, table)) return st;
    uint32_t p2 = 0;
    if (int16_t st = file->GetFilePointer(&p2)) return st;
    header[1] = int32_t(p1 - p0);
    header[2] = int32_t(p2 - p0);
    header[3] = int32_t(p2 - p1);
    if (int16_t st = file->SetFilePointer(p0)) return st;
    if (int16_t st = file->Write(header, sizeof header)) return st;
    return file->SetFilePointer(p2);
}

int16_t QelZTccbElement::ReadFrom(QelZFileFormat* file, uint8_t mode, int32_t a, int32_t b, char* nameBuffer,
                                  QelZProgress* progress, QelZTccbSaveTbl* table, QelZTccbElement** shared,
                                  uint8_t readLater) {
    if (shared) *shared = nullptr;
    if (!file) return -1;
    uint32_t p0 = 0;
    if (int16_t st = file->GetFilePointer(&p0)) return st;
    int32_t header[4];
    if (int16_t st = file->Read(header, sizeof header)) return st;
    if (file->IsNeedLBConv())
        for (int32_t& w : header) w = int32_t(__builtin_bswap32(uint32_t(w)));
    if (header[0] != kRecordVersion) return QelZFileFormat::kErrVersion;
    const int32_t dataOffset = header[1], recordLength = header[2], dataLength = header[3];
    if (dataOffset == 0) return 0;
    // The record must lie in the file and its data somewhere in it.
    const int64_t fileSize = file->GetFileSize();
    const int64_t end = int64_t(p0) + recordLength;
    const int64_t d = int64_t(p0) + dataOffset;
    if (recordLength < kRecordHeaderBytes || dataLength < 0 || d < 0 || end > INT32_MAX ||
        (fileSize >= 0 && (end > fileSize || d >= fileSize)))
        return -1;

    if (m_strName.GetLength() > 0) m_FileTime.SetFileLastModifiedDateTime(m_strName);

    // Data of an element stored earlier: shared, not read again.
    if ((d < p0 || d >= end) && table) {
        QelZTccbElement* found = nullptr;
        if (table->ScanTccbElement(int32_t(d), &found) == 0 && found && found->m_pTccb &&
            file->SetFilePointer(uint32_t(end)) == 0) {
            if (shared) {
                *shared = found;
                return 0;
            }
            QelZTccb* copy = found->m_pTccb->DupTccb(-1, 0, nullptr);
            if (!copy) return -1;
            DisposeImage(m_pTccb);
            m_pTccb = copy;
            m_nDataPosition = uint32_t(d);
            m_nDataLength = dataLength;
            m_bDirty = 0;
            return 0;
        }
    }

    if (int16_t st = file->SetFilePointer(uint32_t(d))) return st;
    if (!m_pTccb || !m_pTccb->GetSection()) return -1;
    uint32_t method = 0;
    QelZRect saved;
    if (int16_t st = QelZTccbSection::ReadTccbEncodeMethod(file, &method, &saved)) return st;
    if (readLater && method != kBlockEncodeMethod) {
        // Left in the file; the position stays at the image data.
        m_bFileBacked = 1;
        m_bLoaded = 0;
        m_nEncodeMethod = method;
        m_SavedRect = saved;
    } else {
        QelZTccb* image = nullptr;
        {
            QelZStBlock<QelZBlockSemaphore> lock(&m_pTccb->GetTccbLock());
            image = m_pTccb->GetSection()->ReadTccb(file, mode, a, b, nameBuffer, progress, table);
        }
        if (!image) return -1;
        if (int16_t st = file->SetFilePointer(uint32_t(end))) {
            DisposeImage(image);
            return st;
        }
        DisposeImage(m_pTccb);
        m_pTccb = image;
        m_bFileBacked = 0;
        m_bLoaded = 1;
    }
    m_nDataPosition = uint32_t(d);
    m_nDataLength = dataLength;
    m_bDirty = 0;
    // Registered only once its image holds the data: a failed read would hand later records
    // this element's old image.
    if (table) table->SetElement(this, int32_t(d));
    if (progress) {
        uint32_t position = 0;
        file->GetFilePointer(&position);
        progress->Progress(int32_t(position), 0);
        if (progress->IsCancel()) return 1;
    }
    return 0;
}

int32_t QelZTccbElement::GetProgressTotalCountForWriteTo() const {
    if (!m_bDirty && m_nDataLength > 0) return m_nDataLength >> 12;
    if (!m_pTccb) return 0;
    const QelZRect& v = m_pTccb->GetValidRect();
    if (v.IsEmpty()) return 0;
    return v.Height() > INT32_MAX ? INT32_MAX : int32_t(v.Height());
}

uint8_t QelZTccbElement::OptimizeAndJudgeEqual(QelZTccbElement* a, QelZTccbElement* b, uint8_t mode,
                                               QelZTccbSaveTbl* table) {
    if (a == b) return 1;
    if (!a || !b) return 0;
    if (!a->m_bDirty && !b->m_bDirty && (a->m_bFileBacked || a->m_bLoaded) && (b->m_bFileBacked || b->m_bLoaded)) {
        if (std::strcmp(a->m_strName, b->m_strName) == 0 && a->m_nDataPosition == b->m_nDataPosition) return 1;
        if ((a->m_bFileBacked && !a->m_bLoaded) || (b->m_bFileBacked && !b->m_bLoaded)) return 0;
    }
    QelZTccb* ia = a->m_pTccb;
    QelZTccb* ib = b->m_pTccb;
    if (ia && ia->GetSection()) {
        QelZStBlock<QelZBlockSemaphore> lock(&ia->GetTccbLock());
        ia->GetSection()->Optimize(ia, ib, nullptr, mode, 1, nullptr, table);
    }
    if (ia == ib) return 1;
    if (!ia || !ib) return 0;
    const QelZRect va = ia->GetValidRect().IsEmpty() ? QelZRect() : ia->GetValidRect();
    const QelZRect vb = ib->GetValidRect().IsEmpty() ? QelZRect() : ib->GetValidRect();
    if (va != vb || ia->GetPixelSize() != ib->GetPixelSize()) return 0;
    const int64_t W = ia->GetBlockWidth(), H = ia->GetBlockHeight();
    if (W <= 0 || H <= 0) return 0;
    const int64_t c0 = FloorDiv(va.left, W), c1 = FloorDiv(int64_t(va.right) - 1, W);
    const int64_t r0 = FloorDiv(va.top, H), r1 = FloorDiv(int64_t(va.bottom) - 1, H);
    int64_t c = c0, r = r0;
    for (r = r0; r <= r1; ++r)
        for (c = c0; c <= c1; ++c)
            if (HandleAt(ia, int32_t(c), int32_t(r)) != HandleAt(ib, int32_t(c), int32_t(r))) return 0;
    // The position after the last one visited (the first one for an empty rectangle): blocks
    // there are the default blocks unless written outside the valid rectangle.
    if (va.IsEmpty()) {
        c = c0;
        r = r0;
    }
    const int32_t cc = int32_t(c > INT32_MAX ? INT32_MAX : c), rr = int32_t(r > INT32_MAX ? INT32_MAX : r);
    return HandleAt(ia, cc, rr) == HandleAt(ib, cc, rr) ? 1 : 0;
}

int16_t QelZTccbElement::CopyImageFile(const char* path, int32_t offset, int32_t length, QelZFileFormat* file,
                                       const QelZDateTime& time) {
    if (!path || !file || offset < 0 || length < 0) return -1;
    QelZDateTime now;
    if (now.SetFileLastModifiedDateTime(path) != 0) return -1;
    if (time.m_Time != -1 && now.m_Time != time.m_Time) return -1;
    FILE* in = std::fopen(path, "rb");
    if (!in) return -1;
    int16_t st = std::fseek(in, long(offset), SEEK_SET) == 0 ? 0 : -1;
    std::vector<uint8_t> piece(size_t(length < kCopyPieceBytes ? length : kCopyPieceBytes));
    for (int32_t left = length; st == 0 && left > 0;) {
        const int32_t n = left < kCopyPieceBytes ? left : kCopyPieceBytes;
        if (std::fread(piece.data(), 1, size_t(n), in) != size_t(n) || file->Write(piece.data(), uint32_t(n)) != 0)
            st = -1;
        left -= n;
    }
    std::fclose(in);
    return st;
}

QelZString QelZTccbElement::MakeTempFileToSaveFile(const char* path) {
    if (!path) return QelZString();
    const size_t n = std::strlen(path);
    if (n > 3 && HostIdenticalText(path + n - 4, ".tmp", 4, 4) == 0) return QelZString(path, int32_t(n - 4));
    return QelZString(path);
}
