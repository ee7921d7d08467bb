#include "qelz/makernote/QelZTiffExifSigma.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/io/QelZPathSpecTypeDefine.h"
#include "qelz/makernote/QelZMakerNoteStream.h"

using namespace qelz_makernote;

namespace {

int16_t NoDescrambler(uint32_t, uint8_t*, int32_t) { return -1; }

std::atomic<QelZTiffExifSigma::CamfileDescrambleFunc> g_Descrambler{&NoDescrambler};

constexpr int32_t kImageHeaderBytes = 28;
constexpr int32_t kRawExtraBytes = 48;  // format 30: initial values, Huffman table, plane sizes
constexpr int32_t kPropertyHeaderBytes = 24;
constexpr int32_t kMaxPropertyChars = 255;

int32_t Le32(const uint8_t* p) { return int32_t(Word32(p, false)); }
uint16_t Le16(const uint8_t* p) { return Word16(p, false); }

bool IsSectionType(const uint8_t* p) {
    return std::memcmp(p, "IMA2", 4) == 0 || std::memcmp(p, "IMAG", 4) == 0 || std::memcmp(p, "CAMF", 4) == 0 ||
           std::memcmp(p, "PROP", 4) == 0;
}

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        *out += char(cp);
    } else if (cp < 0x800) {
        *out += char(0xC0 | (cp >> 6));
        *out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += char(0xE0 | (cp >> 12));
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    } else {
        *out += char(0xF0 | (cp >> 18));
        *out += char(0x80 | ((cp >> 12) & 0x3F));
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    }
}

// A zero-terminated UTF-16LE text of the section starting at byte `at`: at most 255 characters,
// ending at a zero character or the section's end, converted to UTF-8 (a lone surrogate becomes
// U+FFFD). ASCII texts come out unchanged.
QelZString PropertyText(const uint8_t* section, int64_t length, int64_t at) {
    uint16_t units[kMaxPropertyChars];
    int32_t n = 0;
    while (n < kMaxPropertyChars && at >= 0 && at + 2 <= length) {
        const uint16_t c = Le16(section + at);
        if (c == 0) break;
        units[n++] = c;
        at += 2;
    }
    std::string out;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        AppendUtf8(&out, cp);
    }
    return QelZString(out.c_str());
}

}  // namespace

void QelZTiffExifSigma::SetCamfileDescrambler(CamfileDescrambleFunc descrambler) {
    g_Descrambler.store(descrambler ? descrambler : &NoDescrambler);
}

// ---------------------------------------------------------------------------------------------
// Header record

QelZTiffExifSigmaFOVb::QelZTiffExifSigmaFOVb() noexcept {
    std::memset(static_cast<_FOVbHeader*>(this), 0, sizeof(_FOVbHeader));
}

QelZTiffExifSigmaFOVb::QelZTiffExifSigmaFOVb(const QelZBuffer<uint8_t>& header) noexcept : QelZTiffExifSigmaFOVb() {
    const uint8_t* b = header.GetData();
    if (!b || header.GetCount() < kHeaderBytes || std::memcmp(b, "FOVb", 4) != 0) return;
    const uint16_t version = Le16(b + 4);
    if (version != 2 && version != 3) return;
    lImageColumn = Le16(b + 28);
    lImageRows = Le16(b + 32);
    lRotation = Le16(b + 36);
    std::memcpy(szWhiteBalance, b + 40, 32);
    float* const adjust[10] = {&fExposureAdjust,  &fContrastAdjust, &fShadowAdjust,   &fHighlightAdjust,
                               &fSaturationAdjust, &fSharpnessAdjust, &fColorAdjustRed, &fColorAdjustGreen,
                               &fColorAdjustBlue,  &fX3FillLightAdjust};
    for (int slot = 0; slot < 32; ++slot) {
        const uint8_t type = b[72 + slot];
        if (type >= 1 && type <= 10) std::memcpy(adjust[type - 1], b + 104 + 4 * slot, 4);
    }
}

QelZTiffExifSigmaFOVb* QelZTiffExifSigmaFOVb::Dup() const {
    QelZTiffExifSigmaFOVb* copy = new (std::nothrow) QelZTiffExifSigmaFOVb();
    if (copy) *static_cast<_FOVbHeader*>(copy) = *static_cast<const _FOVbHeader*>(this);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Construction

QelZTiffExifSigma::QelZTiffExifSigma() { InitInternal(); }

QelZTiffExifSigma::QelZTiffExifSigma(const QelZTiffExif& plain) : QelZTiffExifWithMakerNote(plain) { InitInternal(); }

QelZTiffExifSigma::QelZTiffExifSigma(const QelZTiffExifSigma& src) : QelZTiffExifWithMakerNote(src) {
    InitInternal();
    CopyMembers(src);
}

QelZTiffExifSigma::~QelZTiffExifSigma() = default;

void QelZTiffExifSigma::InitInternal() {
    SetFileKind(QelZPathSpecTypeDefine::FILEKIND_X3F);
    m_lCamFileIndex = m_lPropertyIndex = m_lJpegIndex = m_lRawIndex = m_lThumbnailIndex = -1;
    m_lModelID = -1;
    m_lWBType = -1;
    m_lCamFileLength = 0;
    m_usCamFileInitialValue = 0;
    std::memset(m_usInitialValue, 0, sizeof m_usInitialValue);
    std::memset(m_lCompressedSize, 0, sizeof m_lCompressedSize);
    m_lDirPointerPos = m_lDirOffset = m_lDirLength = -1;
    m_lContainerStart = 0;
}

void QelZTiffExifSigma::CopyMembers(const QelZTiffExifSigma& src) {
    m_bufHeader = src.m_bufHeader;
    m_bufCamFile = src.m_bufCamFile;
    m_listProperty = src.m_listProperty;
    m_listEntry = src.m_listEntry;
    m_lCamFileIndex = src.m_lCamFileIndex;
    m_lPropertyIndex = src.m_lPropertyIndex;
    m_lJpegIndex = src.m_lJpegIndex;
    m_lRawIndex = src.m_lRawIndex;
    m_lThumbnailIndex = src.m_lThumbnailIndex;
    m_lModelID = src.m_lModelID;
    m_lWBType = src.m_lWBType;
    m_strCameraSerial = src.m_strCameraSerial;
    m_FOVbHeader = src.m_FOVbHeader.Get() ? src.m_FOVbHeader->Dup() : static_cast<QelZTiffExifSigmaFOVb*>(nullptr);
    std::memcpy(m_usInitialValue, src.m_usInitialValue, sizeof m_usInitialValue);
    m_bufHuffmanTable = src.m_bufHuffmanTable;
    std::memcpy(m_lCompressedSize, src.m_lCompressedSize, sizeof m_lCompressedSize);
    m_lCamFileLength = src.m_lCamFileLength;
    m_usCamFileInitialValue = src.m_usCamFileInitialValue;
    m_bufCamFileHuffmanTable = src.m_bufCamFileHuffmanTable;
    m_lDirPointerPos = src.m_lDirPointerPos;
    m_lDirOffset = src.m_lDirOffset;
    m_lDirLength = src.m_lDirLength;
    m_lContainerStart = src.m_lContainerStart;
    // The calibration record is parsed again from the copied bytes when first needed.
    m_CamFileData.Reset();
}

QelZTiffExifSigma& QelZTiffExifSigma::operator=(const QelZTiffExifSigma& src) {
    if (this == &src) return *this;
    QelZTiffExifWithMakerNote::operator=(src);
    CopyMembers(src);
    return *this;
}

QelZTiffExif* QelZTiffExifSigma::Dup() const {
    try {
        return new QelZTiffExifSigma(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifSigma::GetObjectType() const { return 150; }

QelZString QelZTiffExifSigma::GetSoftware(int32_t ifd) const { return QelZTiffExifWithMakerNote::GetSoftware(ifd); }

// ---------------------------------------------------------------------------------------------
// Hooks

int32_t QelZTiffExifSigma::JudgeMakerNoteHeader(const void* bytes, int32_t length) {
    if (!bytes || length < 8 || std::memcmp(bytes, "SIGMA\0", 6) != 0) return -1;
    return 8;
}

int32_t QelZTiffExifSigma::GetMakerNoteHeaderBytes() const { return 8; }

int16_t QelZTiffExifSigma::MakeMakerNoteHeader(void* out) const {
    if (!out) return -1;
    std::memcpy(out, "SIGMA\0\0\0", 8);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Checks

int16_t QelZTiffExifSigma::PreCheckX3F(const QelZBuffer<uint8_t>& firstBytes) {
    const uint8_t* b = firstBytes.GetData();
    if (!b || firstBytes.GetCount() < kHeaderBytes) return -1;
    if (std::memcmp(b, "FOVb", 4) != 0) return -2;
    const QelZTiffExifSigmaFOVb h(firstBytes);
    const bool rightAngle = h.lRotation == 0 || h.lRotation == 90 || h.lRotation == 180 || h.lRotation == 270;
    return h.lImageColumn > 0 && h.lImageRows > 0 && rightAngle ? 0 : -3;
}

int16_t QelZTiffExifSigma::IsValidX3F(QelZStorage* s, int32_t* validLength) { return Read4CheckX3F(s, validLength); }

int16_t QelZTiffExifSigma::Read4CheckX3F(QelZStorage* s, int32_t* validLength) {
    if (!s) return -1;
    const int32_t start = QelZStorageTools::TellStorage(s);
    if (start < 0) return -1;
    if (!m_bufHeader.New(kHeaderBytes)) return -1;
    int16_t st = QelZStorageTools::ReadStorage(s, m_bufHeader.GetData(), kHeaderBytes);
    if (st != 0) return st;
    if (std::memcmp(m_bufHeader.GetData(), "FOVb", 4) != 0) return -2;
    QelZTiffExifSigmaFOVb* header = new (std::nothrow) QelZTiffExifSigmaFOVb(m_bufHeader);
    if (!header) return -1;
    m_FOVbHeader = header;

    const int64_t streamLength = StreamLength(s);
    const int64_t limit = std::min<int64_t>(streamLength < 0 ? kScanLimit : streamLength, kScanLimit);
    // The stream is read front to back in large windows; every even offset behind the header is
    // examined once. The last kScanKeep bytes of a window are examined again at the front of the
    // next one, so a directory that straddles the windows' border is still seen whole.
    QelZBuffer<uint8_t> window(kScanWindow);
    uint8_t* w = window.GetData();
    if (!w) return -1;
    int64_t scan = int64_t(start) + kHeaderBytes;
    int32_t held = 0;
    int64_t found = -1;  // the container's length
    bool more = scan < limit && SeekChecked(s, scan) == 0;
    while (more && found < 0) {
        const int64_t readAt = scan + held;
        int32_t want = int32_t(std::min<int64_t>(limit - readAt, kScanWindow - held));
        if (want > 0) {
            const int16_t rd = s->Read(w + held, want);
            if (want > 0) held += want;
            if (rd != 0 || want <= 0) more = false;
        }
        if (scan + held >= limit) more = false;
        if (held == 0) break;
        // Offsets from here on are examined with the next window.
        const int32_t examineEnd = more ? (held - kScanKeep) & ~1 : held;
        if (examineEnd <= 0) continue;  // a short read: fill the window further first
        for (int32_t i = 0; i < examineEnd; i += 2) {
            if (i + 16 > held || w[i] != 'S' || std::memcmp(w + i, "SECd", 4) != 0) continue;
            const int64_t n = Word32(w + i + 8, false);
            const int64_t need = 12 * n + 16;
            if (held < i + need) continue;
            const int64_t at = scan + i - start;
            if (Word32(w + i + 12 * n + 12, false) != uint64_t(at)) continue;
            bool typesKnown = true;
            for (int64_t k = 0; k < n && typesKnown; ++k) typesKnown = IsSectionType(w + i + 20 + 12 * k);
            if (!typesKnown) continue;
            found = at + need;
            break;
        }
        if (found >= 0 || !more) break;
        std::memmove(w, w + examineEnd, size_t(held - examineEnd));
        held -= examineEnd;
        scan += examineEnd;
    }
    if (found < 0 || int64_t(start) + found > INT32_MAX) return -1;

    st = QelZStorageTools::SeekStorage(s, start, QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    st = ReadInternal(s, int32_t(start + found), false);
    if (st != 0) return st;
    if (validLength) *validLength = int32_t(found);
    return 0;
}

int16_t QelZTiffExifSigma::Read(QelZStorage* s) {
    if (!s) return -1;
    const int64_t length = StreamLength(s);
    if (length < 0) return -1;
    return ReadInternal(s, int32_t(length), true);
}

// ---------------------------------------------------------------------------------------------
// The container

int16_t QelZTiffExifSigma::ReadProperties(QelZStorage* s, QelZTiffExifSigmaEntry* e) {
    const int64_t start = m_lContainerStart;
    uint8_t h[kImageHeaderBytes];
    int16_t st = SeekChecked(s, start + e->lOffset);
    if (st == 0) st = QelZStorageTools::ReadStorage(s, h, kImageHeaderBytes);
    if (st == 0) {
        e->lImageType = e->lDataFormat = e->lColumns = e->lRows = -1;
        e->lDataSize = Le32(h + 20);
        e->lDataOffset = e->lOffset + kPropertyHeaderBytes;
        std::memcpy(e->SectionID, h, 4);
        e->lVersion = Le32(h + 4);
    }
    if (st != 0) return st;
    if (e->lLength <= 0) return 0;
    // The section must lie inside the stream before anything is allocated for it.
    if (ReadLastByte(s, start + e->lOffset, e->lLength) != 0) return -1;
    QelZBuffer<uint8_t> section(e->lLength);
    const uint8_t* b = section.GetData();
    if (!b) return -1;
    st = SeekChecked(s, start + e->lOffset);
    if (st == 0) st = QelZStorageTools::ReadStorage(s, section.GetData(), e->lLength);
    if (st != 0) return st;
    const int64_t length = e->lLength;
    if (Le32(b + 12) != 0) return 0;  // not UTF-16
    const int64_t m = Word32(b + 8, false);
    const int64_t texts = kPropertyHeaderBytes + 8 * m;
    for (int64_t k = 0; k < m && 32 + 8 * k <= length; ++k) {
        const int64_t nameAt = texts + 2 * int64_t(Word32(b + 24 + 8 * k, false));
        const int64_t valueAt = texts + 2 * int64_t(Word32(b + 28 + 8 * k, false));
        QelZTiffExifSigmaPropertyElm p;
        p.strName = PropertyText(b, length, nameAt);
        p.strValue = PropertyText(b, length, valueAt);
        m_listProperty.InsBottom(p);
    }
    return 0;
}

int16_t QelZTiffExifSigma::ReadCamfileHeader(QelZStorage* s, QelZTiffExifSigmaEntry* e) {
    uint8_t h[60];
    int16_t st = SeekChecked(s, int64_t(m_lContainerStart) + e->lOffset);
    if (st == 0) st = QelZStorageTools::ReadStorage(s, h, 16);
    if (st != 0) return st;
    e->lImageType = Le32(h + 8);
    e->lDataFormat = -1;
    std::memcpy(e->SectionID, h, 4);
    e->lVersion = Le32(h + 4);
    if (e->lImageType == 2) {
        e->lDataSize = Le32(h + 12);
        e->lDataOffset = e->lOffset + 16;
    } else if (e->lImageType == 4) {
        m_lCamFileLength = Le32(h + 12);
        st = QelZStorageTools::ReadStorage(s, h + 16, 44);
        if (st != 0) return st;
        m_usCamFileInitialValue = uint16_t(Le32(h + 16));
        e->lColumns = Le32(h + 20);
        e->lRows = Le32(h + 24);
        if (!m_bufCamFileHuffmanTable.New(14)) return -1;
        for (int k = 0; k < 14; ++k) m_bufCamFileHuffmanTable.GetData()[k] = Le16(h + 28 + 2 * k);
        e->lDataSize = Le32(h + 56);
        e->lDataOffset = e->lOffset + 60;
    } else {
        e->lColumns = e->lRows = e->lDataSize = e->lDataOffset = -1;
    }
    return 0;
}

int16_t QelZTiffExifSigma::ReadImageHeader(QelZStorage* s, QelZTiffExifSigmaEntry* e, int32_t index, bool ima2) {
    uint8_t h[kImageHeaderBytes + kRawExtraBytes];
    int16_t st = SeekChecked(s, int64_t(m_lContainerStart) + e->lOffset);
    if (st == 0) st = QelZStorageTools::ReadStorage(s, h, kImageHeaderBytes);
    if (st != 0) return st;
    int32_t dataOffset = e->lOffset + kImageHeaderBytes;
    if (std::memcmp(h, "SECi", 4) == 0) {
        const int32_t type = Le32(h + 8), format = Le32(h + 12);
        if (type == 2 && format == 3) {
            m_lThumbnailIndex = index;
        } else if (type == 3) {
            m_lRawIndex = index;
            if (ima2 && format == 30) {
                st = QelZStorageTools::ReadStorage(s, h + kImageHeaderBytes, kRawExtraBytes);
                if (st != 0) return st;
                for (int k = 0; k < 4; ++k) m_usInitialValue[k] = Le16(h + 28 + 2 * k);
                if (!m_bufHuffmanTable.New(14)) return -1;
                for (int k = 0; k < 14; ++k) m_bufHuffmanTable.GetData()[k] = Le16(h + 36 + 2 * k);
                for (int k = 0; k < 3; ++k) m_lCompressedSize[k] = Le32(h + 64 + 4 * k);
                dataOffset = e->lOffset + kImageHeaderBytes + kRawExtraBytes;
            }
        } else if (ima2 && type == 2 && format == 18) {
            const QelZTiffExifSigmaEntry* jpeg = EntryAt(m_lJpegIndex);
            if (!jpeg) {
                m_lJpegIndex = index;
            } else if (Le32(h + 24) < jpeg->lLength) {
                m_lThumbnailIndex = index;
            } else {
                m_lThumbnailIndex = m_lJpegIndex;
                m_lJpegIndex = index;
            }
        }
    }
    e->lImageType = Le32(h + 8);
    e->lDataFormat = Le32(h + 12);
    e->lColumns = Le32(h + 16);
    e->lRows = Le32(h + 20);
    e->lDataSize = Le32(h + 24);
    e->lDataOffset = dataOffset;
    std::memcpy(e->SectionID, h, 4);
    e->lVersion = Le32(h + 4);
    return 0;
}

int16_t QelZTiffExifSigma::ReadInternal(QelZStorage* s, int32_t end, bool readHeader) {
    if (!s) return -1;
    const int32_t start = QelZStorageTools::TellStorage(s);
    if (start < 0) return -1;
    m_lContainerStart = start;
    // A reader read again starts from empty lists and sections.
    m_listEntry.DelAll();
    m_listProperty.DelAll();
    m_bufCamFile.DeleteFunc();
    m_CamFileData.Reset();
    m_lCamFileIndex = m_lPropertyIndex = m_lJpegIndex = m_lRawIndex = m_lThumbnailIndex = -1;
    m_lModelID = m_lWBType = -1;
    m_strCameraSerial = "";
    m_lDirPointerPos = m_lDirOffset = m_lDirLength = -1;

    int16_t st = 0;
    do {
        if (readHeader) {
            if (!m_bufHeader.New(kHeaderBytes)) {
                st = -1;
                break;
            }
            st = QelZStorageTools::ReadStorage(s, m_bufHeader.GetData(), kHeaderBytes);
            if (st != 0) break;
            if (std::memcmp(m_bufHeader.GetData(), "FOVb", 4) != 0) {
                st = -2;
                break;
            }
            QelZTiffExifSigmaFOVb* header = new (std::nothrow) QelZTiffExifSigmaFOVb(m_bufHeader);
            if (!header) {
                st = -1;
                break;
            }
            m_FOVbHeader = header;
        } else {
            if (m_bufHeader.GetCount() < kHeaderBytes || !m_FOVbHeader.Get()) {
                st = -1;
                break;
            }
            st = SeekChecked(s, int64_t(start) + kHeaderBytes);
            if (st != 0) break;
        }

        const int64_t containerLength = int64_t(end) - start;
        uint8_t word[4];
        if (containerLength < 4 || SeekChecked(s, int64_t(end) - 4) != 0) {
            st = -7;
            break;
        }
        if (QelZStorageTools::ReadStorage(s, word, 4) != 0) {
            st = -6;
            break;
        }
        const int64_t dirOffset = Word32(word, false);
        m_lDirPointerPos = int32_t(containerLength - 4);
        const int64_t dirLength = containerLength - dirOffset - 4;
        if (dirLength <= 0 || dirLength % 12 != 0) {
            st = -5;
            break;
        }
        m_lDirOffset = int32_t(dirOffset);
        m_lDirLength = int32_t(dirLength);

        QelZBuffer<uint8_t> dir{int32_t(dirLength)};
        if (!dir.GetData()) {
            st = -1;
            break;
        }
        if (SeekChecked(s, start + dirOffset) != 0 ||
            QelZStorageTools::ReadStorage(s, dir.GetData(), int32_t(dirLength)) != 0 ||
            std::memcmp(dir.GetData(), "SECd", 4) != 0) {
            st = -4;
            break;
        }
        const int64_t n = Word32(dir.GetData() + 8, false);
        if (12 * n + 12 != dirLength) {
            st = -3;
            break;
        }
        for (int64_t k = 0; k < n; ++k) {
            const uint8_t* p = dir.GetData() + 12 + 12 * k;
            QelZTiffExifSigmaEntry e;
            e.lOffset = Le32(p);
            e.lLength = Le32(p + 4);
            std::memcpy(e.Type, p + 8, 4);
            e.lImageType = e.lDataFormat = e.lColumns = e.lRows = e.lDataSize = e.lDataOffset = -1;
            std::memset(e.SectionID, 0, 4);
            e.lVersion = -1;
            m_listEntry.InsBottom(e);
        }

        for (int32_t k = 0; k < m_listEntry.GetNum(); ++k) {
            QelZTiffExifSigmaEntry* e = m_listEntry.Get(k);
            if (std::memcmp(e->Type, "PROP", 4) == 0) {
                m_lPropertyIndex = k;
                st = ReadProperties(s, e);
            } else if (std::memcmp(e->Type, "CAMF", 4) == 0) {
                m_lCamFileIndex = k;
                st = ReadCamfileHeader(s, e);
                if (st == 0) DecodeCamfileData(&m_bufCamFile, s);
            } else if (std::memcmp(e->Type, "IMAG", 4) == 0) {
                st = ReadImageHeader(s, e, k, false);
            } else if (std::memcmp(e->Type, "IMA2", 4) == 0) {
                st = ReadImageHeader(s, e, k, true);
            }
        }
        if (st != 0) break;

        if (const QelZTiffExifSigmaEntry* jpeg = EntryAt(m_lJpegIndex)) {
            st = SeekChecked(s, int64_t(start) + jpeg->lDataOffset);
            if (st == 0) st = QelZTiffExifWithMakerNote::Read(s);
        } else {
            if (GetIFDCount() == 0) InsertIFD(QelZTiffExifIFD(), 0);
            QelZString maker, model;
            for (int32_t k = 0; k < m_listProperty.GetNum(); ++k) {
                const QelZTiffExifSigmaPropertyElm* p = m_listProperty.Get(k);
                if (p->strName == "CAMMANUF") maker = p->strValue;
                if (p->strName == "CAMMODEL") model = p->strValue;
            }
            QelZString have;
            QelZTiffExifTag tag;
            if (GetModel(&have, 0) != 0 || have.GetLength() == 0) {
                tag.SetASCII(272, static_cast<const char*>(model));
                InsertOrReplaceTag(tag, 0);
            }
            if (GetMake(&have, 0) != 0 || have.GetLength() == 0) {
                tag.SetASCII(271, static_cast<const char*>(maker));
                InsertOrReplaceTag(tag, 0);
            }
            st = 0;
        }
        // A failed model read is the read's status too; the container's findings are kept.
        if (st != 0) break;
    } while (false);

    if (st != 0) {
        m_bufHeader.DeleteFunc();
        m_bufCamFile.DeleteFunc();
        m_listProperty.DelAll();
    }

    QelZString model;
    if (GetModel(&model, 0) == 0) {
        InsertOrReplaceModel(static_cast<const char*>(model), 0);
        GetModel(&model, 0);
        const char* m = model;
        if (model == "SIGMA RA10")
            m_lModelID = 1;
        else if (model == "SIGMA VA14")
            m_lModelID = 2;
        else if (model == "x530")
            m_lModelID = 3;
        else if (model == "SIGMA RO1")
            m_lModelID = 4;
        else if (model == "SIGMA VU2")
            m_lModelID = 5;
        else if (m && strcasecmp(m, "SIGMA ZO1Z") == 0)
            m_lModelID = 7;
    }
    static const struct {
        const char* text;
        int32_t id;
    } kWB[] = {{"Auto", 0},         {"Sunlight", 1},    {"Daylight", 1}, {"Overcast", 2}, {"Shade", 3},
               {"Incandescent", 4}, {"Fluorescent", 5}, {"Flash", 6},    {"Custom", 7}};
    for (int32_t k = 0; k < m_listProperty.GetNum(); ++k) {
        const QelZTiffExifSigmaPropertyElm* p = m_listProperty.Get(k);
        const char* name = p->strName;
        const char* value = p->strValue;
        if (strcasecmp(name, "WB_DESC") == 0) {
            m_lWBType = -1;
            for (const auto& row : kWB)
                if (strcasecmp(value, row.text) == 0) m_lWBType = row.id;
        } else if (strcasecmp(name, "CAMSERIAL") == 0) {
            m_strCameraSerial = p->strValue;
        }
    }
    return st;
}

int16_t QelZTiffExifSigma::DecodeCamfileData(QelZBuffer<uint8_t>* out, QelZStorage* s) const {
    const QelZTiffExifSigmaEntry* e = GetCamFileEntry();
    if (!e || !out || !s) return -1;
    if (e->lImageType == 4) return -2;
    if (e->lImageType != 2) return 0;
    out->DeleteFunc();
    const int64_t at = int64_t(m_lContainerStart) + e->lOffset;
    const int64_t length = int64_t(e->lLength) - 28;
    if (length < 1 || ReadLastByte(s, at, int64_t(e->lLength)) != 0) return -1;
    uint8_t seedBytes[4];
    int16_t st = SeekChecked(s, at + 24);
    if (st == 0) st = QelZStorageTools::ReadStorage(s, seedBytes, 4);
    if (st != 0) return st;
    if (!out->New(int32_t(length))) return -1;
    st = QelZStorageTools::ReadStorage(s, out->GetData(), int32_t(length));
    if (st == 0) st = g_Descrambler.load()(Word32(seedBytes, false), out->GetData(), int32_t(length));
    if (st != 0) {
        out->DeleteFunc();
        return st < 0 ? st : -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Section getters

const QelZTiffExifSigma::QelZTiffExifSigmaEntry* QelZTiffExifSigma::GetCamFileEntry() const {
    return EntryAt(m_lCamFileIndex);
}

int32_t QelZTiffExifSigma::GetJpegOffset() const {
    const QelZTiffExifSigmaEntry* e = EntryAt(m_lJpegIndex);
    return e ? e->lDataOffset : -1;
}
int32_t QelZTiffExifSigma::GetThumbnailOffset() const {
    const QelZTiffExifSigmaEntry* e = EntryAt(m_lThumbnailIndex);
    return e ? e->lDataOffset : -1;
}
int32_t QelZTiffExifSigma::GetRawOffset() const {
    const QelZTiffExifSigmaEntry* e = EntryAt(m_lRawIndex);
    return e ? e->lDataOffset : -1;
}
int32_t QelZTiffExifSigma::GetRawLength() const {
    const QelZTiffExifSigmaEntry* e = EntryAt(m_lRawIndex);
    return e ? e->lDataSize : -1;
}
int32_t QelZTiffExifSigma::GetRawDataFormat() const {
    const QelZTiffExifSigmaEntry* e = EntryAt(m_lRawIndex);
    return e ? e->lDataFormat : -1;
}
int32_t QelZTiffExifSigma::GetRawImageWidth() const {
    const QelZTiffExifSigmaEntry* e = EntryAt(m_lRawIndex);
    return e ? e->lColumns : -1;
}
int32_t QelZTiffExifSigma::GetRawImageHeight() const {
    const QelZTiffExifSigmaEntry* e = EntryAt(m_lRawIndex);
    return e ? e->lRows : -1;
}
int32_t QelZTiffExifSigma::GetValidRawWidth() const {
    const QelZTiffExifSigmaFOVb* h = m_FOVbHeader.Get();
    return h ? h->lImageColumn : -1;
}
int32_t QelZTiffExifSigma::GetValidRawHeight() const {
    const QelZTiffExifSigmaFOVb* h = m_FOVbHeader.Get();
    return h ? h->lImageRows : -1;
}

int16_t QelZTiffExifSigma::GetInitialValue(uint16_t* r, uint16_t* g, uint16_t* b) const {
    if (GetRawDataFormat() != 30) return -1;
    if (r) *r = m_usInitialValue[0];
    if (g) *g = m_usInitialValue[1];
    if (b) *b = m_usInitialValue[2];
    return 0;
}

int16_t QelZTiffExifSigma::GetRGBOffset(int32_t* r, int32_t* g, int32_t* b) const {
    if (GetRawDataFormat() != 30) return -1;
    const auto up16 = [](int64_t v) { return (v + 15) / 16 * 16; };
    const int64_t ro = GetRawOffset();
    const int64_t go = ro + up16(m_lCompressedSize[0]);
    const int64_t bo = go + up16(m_lCompressedSize[1]);
    if (go > INT32_MAX || bo > INT32_MAX || go < INT32_MIN || bo < INT32_MIN) return -1;
    if (r) *r = int32_t(ro);
    if (g) *g = int32_t(go);
    if (b) *b = int32_t(bo);
    return 0;
}

int16_t QelZTiffExifSigma::GetRGBDataLength(int32_t* r, int32_t* g, int32_t* b) const {
    if (GetRawDataFormat() != 30) return -1;
    if (r) *r = m_lCompressedSize[0];
    if (g) *g = m_lCompressedSize[1];
    if (b) *b = m_lCompressedSize[2];
    return 0;
}

QelZString QelZTiffExifSigma::GetCameraSerial() const { return m_strCameraSerial; }
