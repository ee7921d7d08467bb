#include "qele/input/QelEImageServerInputStorage.h"

#include <cstdio>
#include <memory>
#include <new>

#include "host/HostThread.h"
#include "qele/node/QelEImageInfo.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZFile.h"
#include "qelz/io/QelZFileReadAnalizer.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/runtime/QelZString.h"

namespace {

// The read-ahead hints: little while a format parses its header, none for the key's single
// block, generous for the line reads that follow.
void HintParsing(QelZStorage* s) { s->SetFileReadPattern(0, 65536, 0); }
void HintSingleBlock(QelZStorage* s) { s->SetFileReadPattern(0, 0, 0); }
void HintLines(QelZStorage* s) { s->SetFileReadPattern(0, 2097152, 2097152); }

// With the read analysis on: the shared analyser of the reader's opening (before the format is
// read), and the read pattern that goes with it; false when none was attached.
bool AnalyseParsing(QelZStorage* s, const char* reader) {
    char name[256];
    std::snprintf(name, sizeof name, "OpenImg-%s", reader ? reader : "UnknownReader");
    if (QelZFileReadAnalizer::AttachAnalizer4RAWFile(s, name, 65536) != 0) return false;
    s->SetFileReadPattern(0, reader ? 0x40000 : 0x10000, 0);
    return true;
}

// The shared analyser of the reader's data for one camera model, after a successful open.
bool AnalyseLines(QelZStorage* s, const char* reader, const QelZTiffExif* exif) {
    QelZString model;
    const bool known = exif && exif->GetModel(&model, 0) == 0;
    char name[512];
    std::snprintf(name, sizeof name, "ReadImg-%s-%s", reader ? reader : "UnknownReader",
                  known ? static_cast<const char*>(model) : "UnknownCamera");
    if (QelZFileReadAnalizer::AttachAnalizer4RAWFile(s, name, 524288) != 0) return false;
    if (known) s->SetFileReadPattern(0, 0x200000, 0x200000);
    else s->SetFileReadPattern(0, 0x80000, 0x80000);
    return true;
}

// Bytes of content the key reads from the middle of the stream, and the shortest stream keyed
// by its content.
constexpr int32_t kKeyChunk = 32768;
constexpr int32_t kKeyMinLength = 65536;

void AppendText(QelZCacheManKey& key, const QelZString& text) {
    const char* p = text;
    const int n = text.GetLength();
    for (int i = 0; p && i < n; ++i) key.Append16(uint16_t(int16_t(int8_t(p[i]))));
}

// The object types of the storage inputs that the engine reads as file inputs.
bool IsFileInputType(QelEImageTypeDefine::_OBJECT_TYPE t) noexcept {
    static constexpr int32_t kTypes[] = {1010, 1100, 1110, 1200, 1210, 1300, 1600, 1610, 1620, 1630, 1640,
                                         1650, 1660, 1670, 1680, 1690, 1700, 1710, 1730, 1740, 1750, 1760,
                                         1800, 1810, 1820, 1830, 2010, 2020, 2030, 2040, 2050, 2060, 2070,
                                         2080, 2090, 2100, 2110, 2120, 2130, 2140, 2150, 2160, 2170, 2400,
                                         2401};
    for (int32_t k : kTypes)
        if (k == t) return true;
    return false;
}

}  // namespace

QelEImageServerInputStorage::QelEImageServerInputStorage()
    : m_ImageRect{0, 0, 0, 0},
      m_ReadRect{0, 0, 0, 0},
      m_PixelFormat(QelEImageTypeDefine::PF_UNDEFINED),
      m_MinPixel{0, 0, 0, 0},
      m_MaxPixel{0, 0, 0, 0},
      m_nCurrentLine(0),
      m_pStorage(nullptr),
      m_bOpen(0) {}

QelEImageServerInputStorage::~QelEImageServerInputStorage() {
    // The concrete class has run Close() (its hooks are gone by now); what is left is reset.
    if (m_bOpen) ResetOpenState();
    m_OwnFile.Release();
    m_SharedStorage.Release();
}

QelEImageServerInputStorage* QelEImageServerInputStorage::Cast(QelEImageServer* node) noexcept {
    return node && IsFileInputType(node->GetObjectType()) ? static_cast<QelEImageServerInputStorage*>(node) : nullptr;
}

const QelEImageServerInputStorage* QelEImageServerInputStorage::Cast(const QelEImageServer* node) noexcept {
    return node && IsFileInputType(node->GetObjectType()) ? static_cast<const QelEImageServerInputStorage*>(node)
                                                          : nullptr;
}

uint8_t QelEImageServerInputStorage::QelZObjContentsAutomaticFinalize() {
    CloseFile();
    return QelEImageServerInput::QelZObjContentsAutomaticFinalize();
}

void QelEImageServerInputStorage::ShareStorage(QelZStorage* storage) {
    // Only a stream that holders own can be shared; adopting a caller's own stream would hand
    // its disposal to the holder.
    if (storage && storage->m_bOwned && storage->GetRefCount() > 0)
        m_SharedStorage.ReleaseAndSet(QelZObjToContents(storage), 0);
}

// ---- The file key ----

QelZCacheManKey QelEImageServerInputStorage::CalcFileKey(QelZStorage* storage, const QelZTiffExif* exif) {
    QelZCacheManKey key;
    if (!storage) return key;
    // Identity of a file's content for the caches: two different files share a key only when
    // they agree in length, Exif times, exposure time, f-number and the 32 KiB in their middle.
    // Reading the whole file would cost far more than the caches save.
    const int32_t length = storage->GetLength();
    if (length >= kKeyMinLength) {
        if (exif) {
            AppendText(key, exif->GetExifDateTimeOriginal());
            AppendText(key, exif->GetExifDateTimeDigitized());
            AppendText(key, exif->GetExifSubSecTimeOriginal());
            AppendText(key, exif->GetExifSubSecTimeDigitized());
            key.SetFLT64(exif->GetExif_ExposureTime());
            key.SetFLT64(exif->GetExif_FNumber());
        }
        key.Append16(uint16_t(uint32_t(length) & 0xFFFFu));
        key.Append16(uint16_t(uint32_t(length) >> 16));
        bool mixed = false;
        const int32_t position = storage->GetMarker();
        if (position >= 0) {
            if (QelZStorageTools::SeekStorage(storage, length / 2, QelZStorage::FROM_BEGIN) == 0) {
                HintSingleBlock(storage);
                std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kKeyChunk]);
                if (chunk && QelZStorageTools::ReadStorage(storage, chunk.get(), kKeyChunk) == 0) {
                    for (int32_t i = 0; i < kKeyChunk; ++i) key.Append16(chunk[i]);
                    mixed = true;
                }
            }
            QelZStorageTools::SeekStorage(storage, position, QelZStorage::FROM_BEGIN);
        }
        if (mixed) return key;
    }
    key = QelZCacheManKey();
    QelZCacheManKey own;
    if (storage->GetCacheManKey(&own) == 0) key = own;
    return key;
}

// ---- Open and close ----

int16_t QelEImageServerInputStorage::Open(QelZStorage* storage, _PIXEL_FORMAT format) {
    if (m_bOpen || !storage) return -1;
    if (!m_pInfo) return -1;
    std::unique_ptr<QelEImageInfo> work(m_pInfo->Dup());
    if (!work) return -1;
    const bool analyse = m_bFileReadAnalize.load(std::memory_order_relaxed);
    if (!analyse || !AnalyseParsing(storage, GetClassNameString())) HintParsing(storage);
    int16_t st = OpenInternal(storage, format, &m_PixelFormat, &m_ImageRect, &m_MinPixel, &m_MaxPixel, work.get());
    if (st == 0) {
        MakeUpImageInfo(work.get());
        st = QelEImageServer::SetImageInfo(work.get());
        if (st != 0) {
            CloseInternal();
        } else {
            m_pStorage = storage;
            m_FileKey = CalcFileKey(storage, work->GetConstTiffExif());
            if (m_ExtraKey.m_KeyA.m_nValue != 0 || m_ExtraKey.m_KeyB.m_nValue != 0) m_FileKey += m_ExtraKey;
            m_bOpen = 1;
        }
    }
    if (!analyse || st != 0 || !AnalyseLines(storage, GetClassNameString(), work->GetConstTiffExif()))
        HintLines(storage);
    return st;
}

void QelEImageServerInputStorage::ResetOpenState() {
    QelEImageServer::SetImageInfo(nullptr);
    m_ImageRect = _QELZRECT{0, 0, 0, 0};
    m_PixelFormat = QelEImageTypeDefine::PF_UNDEFINED;
    m_MinPixel = _QELZPIXEL64{0, 0, 0, 0};
    m_MaxPixel = _QELZPIXEL64{0, 0, 0, 0};
    m_pStorage = nullptr;
    m_bOpen = 0;
}

int16_t QelEImageServerInputStorage::Close() {
    if (!m_bOpen) return -1;
    // The lock is held through the teardown, so a reader on another task can neither be
    // running nor start in between.
    m_InputLock.Lock();
    const int16_t st = CloseInternal();
    ResetOpenState();
    m_InputLock.Unlock();
    return st;
}

int16_t QelEImageServerInputStorage::OpenFile(const void* file, _PIXEL_FORMAT format, uint8_t) {
    CloseFile();
    if (m_pInfo) m_pInfo->ReadAdditionalInfo(file);
    QelZStorageFile* stream = QelEImageBasicFunctions::CreateStorageFile(file, 1);
    if (!stream) {
        CloseFile();
        return -1;
    }
    m_OwnFile = stream;
    int16_t st = stream->Open(QelZFile::PERM_READ);
    if (st == 0) st = Open(stream, format);
    if (st != 0) CloseFile();
    return st;
}

int16_t QelEImageServerInputStorage::CloseFile() {
    Close();
    m_OwnFile.Release();
    return 0;
}

// ---- Description ----

int16_t QelEImageServerInputStorage::SetPixelMaxValue(const _QELZPIXEL64& max) {
    m_MaxPixel = max;
    return 0;
}

int16_t QelEImageServerInputStorage::MakeUpImageInfo(QelEImageInfo* info) {
    return info ? info->MakeUpImageInfo() : int16_t(-1);
}

int16_t QelEImageServerInputStorage::SetPyramid(int32_t fact) {
    if (m_bOpen) return -1;
    return QelEImageServerInput::SetPyramid(fact);
}

int16_t QelEImageServerInputStorage::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey,
                                                    QelZRect* rect) const {
    if (!m_bOpen || !key) return -1;
    if (m_FileKey.m_KeyA.m_nValue == 0 && m_FileKey.m_KeyB.m_nValue == 0) return -1;
    *key = m_FileKey;
    if (rectKey) *rectKey = QelZCacheManKey();
    if (rect) *rect = QelZRect(0, 0, 0, 0);
    return 0;
}

int16_t QelEImageServerInputStorage::GetUniqKomaInfo(QelZCacheManKey*, uint8_t*, const QelZTiffExif*, int32_t) {
    return -1;
}

// ---- Sequential read ----

int16_t QelEImageServerInputStorage::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    if (!m_bOpen) return -1;
    m_InputLock.Lock();
    m_ReadRect = m_ImageRect;
    if (rect) {
        _QELZRECT r{rect->left > m_ImageRect.left ? rect->left : m_ImageRect.left,
                    rect->top > m_ImageRect.top ? rect->top : m_ImageRect.top,
                    rect->right < m_ImageRect.right ? rect->right : m_ImageRect.right,
                    rect->bottom < m_ImageRect.bottom ? rect->bottom : m_ImageRect.bottom};
        if (r.left >= r.right || r.top >= r.bottom) r = _QELZRECT{0, 0, 0, 0};
        m_ReadRect = r;
    }
    m_nCurrentLine = m_ReadRect.top;
    const int16_t st = ProgressStart(progress, m_ReadRect.bottom - m_ReadRect.top);
    if (st != 0) {
        m_InputLock.Unlock();
        return st;
    }
    return 0;
}

int16_t QelEImageServerInputStorage::GetLine(void* out) {
    if (!m_bOpen) return -1;
    const int32_t width = m_ReadRect.right - m_ReadRect.left;
    if (m_nCurrentLine < m_ImageRect.top) {
        if (out) FillOutOfAreaColor(out, m_PixelFormat, width);
        return -1;
    }
    if (m_nCurrentLine >= m_ReadRect.bottom) {
        return out ? FillOutOfAreaColor(out, m_PixelFormat, width) : int16_t(0);
    }
    int16_t st = Progress(m_nCurrentLine - m_ReadRect.top);
    if (st == 0)
        st = GetLineInternal(m_pStorage, out, m_PixelFormat, QelZRect(m_ImageRect), QelZRect(m_ReadRect), m_MinPixel,
                             m_MaxPixel, m_nCurrentLine);
    if (st == 0) ++m_nCurrentLine;
    return st;
}

int16_t QelEImageServerInputStorage::CloseSequentialRead() {
    if (!m_bOpen) return -1;
    // Only the reading task closes its read: the lock does not check who lets it go, and a stray
    // close must not hand another task's read over to a third.
    if (m_InputLock.GetOwner() != HostCurrentTaskID()) return -1;
    m_ReadRect = _QELZRECT{0, 0, 0, 0};
    const int16_t st = ProgressEnd();
    m_InputLock.Unlock();
    return st;
}
