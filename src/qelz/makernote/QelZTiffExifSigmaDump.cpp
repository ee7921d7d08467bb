// The X3F reader's two diagnostic views: the text dump and the labelled byte map.
#include <cstring>
#include <string>

#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/makernote/QelZTiffExifSigma.h"
#include "qelz/runtime/QelZString.h"

using namespace qelz_makernote;

namespace {

constexpr int32_t kMaxCopy = 255;

// A zero-terminated text of at most 255 characters starting at `at`, never read past `size`.
std::string Text(const uint8_t* bytes, int64_t size, int64_t at) {
    std::string out;
    if (!bytes || at < 0) return out;
    for (int64_t i = at; i < size && int64_t(out.size()) < kMaxCopy && bytes[i] != 0; ++i) out += char(bytes[i]);
    return out;
}

char Ch(uint8_t c) { return char(c); }

// The dump line of a Huffman table: its count, then its words in hexadecimal.
std::string HuffmanTableLine(const QelZBuffer<uint16_t>& table) {
    std::string t;
    QelZString piece;
    piece.Format(" Haffman Table:INT16U[%d]=", int(table.GetCount()));
    t += static_cast<const char*>(piece);
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        piece.Format(i == 0 ? "%04x" : ",%04x", unsigned(table.GetData()[i]));
        t += static_cast<const char*>(piece);
    }
    t += "\n";
    return t;
}

}  // namespace

int16_t QelZTiffExifSigma::Dump(DumpPutsFunc puts, void* context) const {
    const int16_t st = QelZTiffExifWithMakerNote::Dump(puts, context);
    if (st != 0) return st;
    QelZString line;
    const auto put = [&]() { DumpPuts(static_cast<const char*>(line), puts, context); };

    if (const QelZTiffExifSigmaFOVb* h = m_FOVbHeader.Get()) {
        char label[33];
        std::memcpy(label, h->szWhiteBalance, 32);
        label[32] = 0;
        line.Format("\n<<< HOVb Header[%dbytes] >>>\n", int(m_bufHeader.GetCount()));
        put();
        line.Format("ImageColumn :\t%d\n", int(h->lImageColumn)), put();
        line.Format("ImageRows :\t%d\n", int(h->lImageRows)), put();
        line.Format("Rotation :\t%d\n", int(h->lRotation)), put();
        line.Format("WhiteBalance :\t%s\n", label), put();
        line.Format("ExposureAdjust :\t%f\n", double(h->fExposureAdjust)), put();
        line.Format("ContrastAdjust :\t%f\n", double(h->fContrastAdjust)), put();
        line.Format("ShadowAdjust :\t%f\n", double(h->fShadowAdjust)), put();
        line.Format("HighlightAdjust :\t%f\n", double(h->fHighlightAdjust)), put();
        line.Format("SaturationAdjust :\t%f\n", double(h->fSaturationAdjust)), put();
        line.Format("SharpnessAdjust :\t%f\n", double(h->fSharpnessAdjust)), put();
        line.Format("ColorAdjustRed :\t%f\n", double(h->fColorAdjustRed)), put();
        line.Format("ColorAdjustGreen :\t%f\n", double(h->fColorAdjustGreen)), put();
        line.Format("ColorAdjustBlue :\t%f\n", double(h->fColorAdjustBlue)), put();
        line.Format("X3FillLightAdjust :\t%f\n", double(h->fX3FillLightAdjust)), put();
    }

    if (m_listEntry.GetNum() > 0) {
        line.Format("\n\n<<< Directory Entry [Count=%d] >>>\n", int(m_listEntry.GetNum())), put();
        for (int32_t k = 0; k < m_listEntry.GetNum(); ++k) {
            const QelZTiffExifSigmaEntry* e = m_listEntry.Get(k);
            line.Format(" <%c%c%c%c> OFFSET=0x%08x, LEN=0x%x\n", Ch(e->Type[0]), Ch(e->Type[1]), Ch(e->Type[2]),
                        Ch(e->Type[3]), unsigned(e->lOffset), unsigned(e->lLength));
            put();
            line.Format("  ImageType=%d, DataFormat=%d, Column=%d, Row=%d, DataSize=%d, DataOffset=0x%08x\n",
                        int(e->lImageType), int(e->lDataFormat), int(e->lColumns), int(e->lRows), int(e->lDataSize),
                        unsigned(e->lDataOffset));
            put();
        }
        line = "\n", put();
    }

    if (m_listProperty.GetNum() > 0) {
        const QelZTiffExifSigmaEntry* e = EntryAt(m_lPropertyIndex);
        line.Format("\n<<< Property section [%08x][%dbytes] >>>\n", unsigned(e ? e->lOffset : -1),
                    int(e ? e->lLength : -1));
        put();
        for (int32_t k = 0; k < m_listProperty.GetNum(); ++k) {
            const QelZTiffExifSigmaPropertyElm* p = m_listProperty.Get(k);
            line.Format("\"%s\" = \"%s\"\n", static_cast<const char*>(p->strName),
                        static_cast<const char*>(p->strValue));
            put();
        }
    }

    const uint8_t* cam = m_bufCamFile.GetData();
    const int32_t size = m_bufCamFile.GetCount();
    if (cam && size > 0) {
        const QelZTiffExifSigmaEntry* e = GetCamFileEntry();
        line.Format("\n<<< Camfile section [%08x][%dbytes] >>>\n", unsigned(e ? e->lOffset : -1),
                    int(e ? e->lLength : -1));
        put();
        int32_t at = 0;
        while (size >= 13 && at >= 0 && int64_t(at) + 20 <= size && std::memcmp(cam + at, "CMb", 3) == 0) {
            const uint8_t* b = cam + at;
            const int32_t length = int32_t(Word32(b + 8, false));
            // A block must advance the walk and end inside the buffer.
            if (length <= 0 || int64_t(at) + length > size) break;
            const int64_t end = int64_t(at) + length;
            const std::string name = Text(cam, end, at + int64_t(Word32(b + 12, false)));
            const int64_t data = at + int64_t(Word32(b + 16, false));
            const char kind = char(b[3]);
            if (kind == 'T') {
                line.Format("CMbT: %s [%08x][%dbytes]\n", name.c_str(), unsigned(at), int(length)), put();
                line.Format(" %s\n", Text(cam, end, data + 4).c_str()), put();
            } else if (kind == 'P') {
                line.Format("CMbP: %s [%08x][%dbytes]\n", name.c_str(), unsigned(at), int(length)), put();
                const uint32_t count = data + 8 <= end ? Word32(cam + data, false) : 0;
                const int64_t texts = data + 8 <= end ? at + int64_t(Word32(cam + data + 4, false)) : 0;
                line.Format(" ElemantCount:%d\n", int(count)), put();
                for (uint32_t k = 0; k < count && data + 16 + 8 * int64_t(k) <= end; ++k) {
                    const uint8_t* pair = cam + data + 8 + 8 * k;
                    line.Format("  \"%s\" = \"%s\"\n", Text(cam, end, texts + Word32(pair, false)).c_str(),
                                Text(cam, end, texts + Word32(pair + 4, false)).c_str());
                    put();
                }
            } else if (kind == 'M') {
                line.Format("CMbM: %s [%08x][%dbytes]\n", name.c_str(), unsigned(at), int(length)), put();
                if (data + 12 <= end) {
                    const uint32_t type = Word32(cam + data, false);
                    const uint32_t dims = Word32(cam + data + 4, false);
                    const int64_t values = at + int64_t(Word32(cam + data + 8, false));
                    std::string text;
                    QelZString piece;
                    piece.Format(" MatrixType:%d, Dimension:%d ", int(type), int(dims));
                    text += static_cast<const char*>(piece);
                    int64_t total = dims > 0 ? 1 : 0;
                    for (uint32_t k = 0; k < dims && data + 24 + 12 * int64_t(k) <= end; ++k) {
                        const uint32_t s = Word32(cam + data + 12 + 12 * k, false);
                        piece.Format("[%d]", int(s));
                        text += static_cast<const char*>(piece);
                        total *= s;
                        if (total > end) total = end + 1;  // more than the block can hold
                    }
                    piece.Format(" TotalElmCount:%d\n", int(total));
                    text += static_cast<const char*>(piece);
                    line = text.c_str(), put();
                    int64_t width = 0;
                    if (type == 0 || type == 6) width = 2;
                    else if (type == 5) width = 1;
                    else if (type >= 1 && type <= 4) width = type == 4 ? 8 : 4;
                    else if (total > 0 && end > values) width = (end - values) / total;
                    const bool printable = width == 1 || width == 2 || width == 4 || width == 8;
                    for (int64_t i = 0; printable && i < total && values >= 0 && values + (i + 1) * width <= end; ++i) {
                        const uint8_t* v = cam + values + i * width;
                        if (width == 2) {
                            line.Format("  %04x", unsigned(Word16(v, false)));
                        } else if (width == 1) {
                            line.Format("  %02x", unsigned(v[0]));
                        } else if (width == 8) {
                            const uint64_t w = uint64_t(Word32(v, false)) | uint64_t(Word32(v + 4, false)) << 32;
                            double dv;
                            std::memcpy(&dv, &w, 8);
                            line.Format("  %f", dv);
                        } else if (type == 3) {
                            const uint32_t w = Word32(v, false);
                            float f;
                            std::memcpy(&f, &w, 4);
                            line.Format("  %f", double(f));
                        } else {
                            line.Format("  %08x", unsigned(Word32(v, false)));
                        }
                        put();
                    }
                }
                line = "\n", put();
            } else {
                line.Format("CMb%c: %s [%08x][%dbytes]\n", kind, name.c_str(), unsigned(at), int(length)), put();
                line = " UnknownBlock\n", put();
            }
            at += length;
            if (at >= size - 12) break;
        }
    }
    return st;
}

int16_t QelZTiffExifSigma::MakeDumpMapping(QelZMapAnalize* map) const {
    if (!map) return -1;
    const int16_t st = QelZTiffExif::MakeDumpMapping(map);
    if (st != 0) return st;
    QelZString line;
    const auto add = [&](int64_t offset, int64_t length) {
        if (offset >= 0 && offset <= INT32_MAX && length >= 0 && length <= INT32_MAX)
            map->AddMap(int32_t(offset), int32_t(length), static_cast<const char*>(line));
    };

    if (const QelZTiffExifSigmaFOVb* h = m_FOVbHeader.Get()) {
        line = "[FOVb Header]: FileTypeID=\"HOVb\"\n", add(0, 4);
        line = " FileFormatVersion:INT16U[1]\n", add(4, 4);
        line = " UniqueID:INT8U[16]\n", add(8, 16);
        line = " MarkBits:INT16U[1]\n", add(24, 4);
        line.Format(" ImageColumn:INT16U[1]=%d\n", int(h->lImageColumn)), add(28, 4);
        line.Format(" ImageRows:INT16U[1]=%d\n", int(h->lImageRows)), add(32, 4);
        line.Format(" Rotation:INT16U[1]=%d\n", int(h->lRotation)), add(36, 4);
        std::string label = " WhiteBalanceLabelString:INT8U[32]=";
        QelZString piece;
        for (int i = 0; i < 32; ++i) {
            piece.Format(i == 0 ? "%02x" : ",%02x", unsigned(uint8_t(h->szWhiteBalance[i])));
            label += static_cast<const char*>(piece);
        }
        label += "\n";
        line = label.c_str(), add(40, 32);
        line = " ExtendedDataTypes:INT8U[32]\n", add(72, 32);
        line = " ExtendedData:INT8U[128]\n", add(104, 128);
    }

    const int64_t count = m_listEntry.GetNum();
    if (m_lDirOffset > 0) {
        const int64_t d = m_lDirOffset;
        line = "[DirectorySection]: SectionID=\"SECd\"\n", add(d, 4);
        line = " SectionVersion\n", add(d + 4, 4);
        line.Format(" Number of DirectoryEntries=%d\n", int(count)), add(d + 8, 4);
        if (count > 0 && count == (int64_t(m_lDirLength) - 8) / 12) {
            for (int32_t k = 1; k <= count; ++k) {
                const QelZTiffExifSigmaEntry* e = m_listEntry.Get(k - 1);
                line.Format(" [Entry-%d] : Offset:INT32U[1]=%08x\n", int(k), unsigned(e->lOffset)), add(d + 12 * k, 4);
                line.Format("  Length:INT32U[1]=%08x\n", unsigned(e->lLength)), add(d + 12 * k + 4, 4);
                line.Format("  Type:INT8U[4]=\"%c%c%c%c\"\n", Ch(e->Type[0]), Ch(e->Type[1]), Ch(e->Type[2]),
                            Ch(e->Type[3]));
                add(d + 12 * k + 8, 4);
            }
        }
        if (m_lDirPointerPos > 0) line.Format(" OffsetOfDirectorySection=%08x\n", unsigned(d)), add(m_lDirPointerPos, 4);
    }

    for (int32_t k = 0; k < count; ++k) {
        const QelZTiffExifSigmaEntry* e = m_listEntry.Get(k);
        const int64_t s = e->lOffset;
        const uint8_t* id = e->SectionID;
        line.Format("[%c%c%c%c] Section : SectionID:INT8U[4]=\"%c%c%c%c\"\n", Ch(e->Type[0]), Ch(e->Type[1]),
                    Ch(e->Type[2]), Ch(e->Type[3]), Ch(id[0]), Ch(id[1]), Ch(id[2]), Ch(id[3]));
        add(s, 4);
        line.Format(" FormatVersion:INT16U[1]=%08x\n", unsigned(e->lVersion)), add(s + 4, 4);
        if (std::memcmp(id, "SECi", 4) == 0) {
            line.Format(" Type of Data:INT16U[1]=%d\n", int(e->lImageType)), add(s + 8, 4);
            line.Format(" DataFormat:INT16U[1]=%d\n", int(e->lDataFormat)), add(s + 12, 4);
            line.Format(" ImageColumn:INT16U[1]=%d\n", int(e->lColumns)), add(s + 16, 4);
            line.Format(" ImageRows:INT16U[1]=%d\n", int(e->lRows)), add(s + 20, 4);
            if (e->lDataFormat == 30) {
                line.Format(" RawSize in Bytes:INT16U[1]=0x%08x\n", unsigned(e->lDataSize)), add(s + 24, 4);
                line.Format(" ImageInitialValue:INT16U[4]=0x%04x,0x%04x,0x%04x,0x%04x\n", unsigned(m_usInitialValue[0]),
                            unsigned(m_usInitialValue[1]), unsigned(m_usInitialValue[2]), unsigned(m_usInitialValue[3]));
                add(s + 28, 8);
                if (m_bufHuffmanTable.GetCount() > 0) {
                    line = HuffmanTableLine(m_bufHuffmanTable).c_str();
                    add(s + 36, 28);
                }
                line.Format(" Compressed data size:INT32U[3]=0x%08x,0x%08x,0x%08x\n", unsigned(m_lCompressedSize[0]),
                            unsigned(m_lCompressedSize[1]), unsigned(m_lCompressedSize[2]));
                add(s + 64, 12);
                int64_t plane = s + 76;
                const char rgb[3] = {'R', 'G', 'B'};
                for (int p = 0; p < 3; ++p) {
                    line.Format(" Main Raw image data[%c]:INT8U[0x%08x]\n", rgb[p], unsigned(m_lCompressedSize[p]));
                    add(plane, m_lCompressedSize[p]);
                    plane += (int64_t(m_lCompressedSize[p]) + 15) / 16 * 16;
                }
            } else {
                line.Format(" RawSize in Bytes:INT16U[1]=%d\n", int(e->lDataSize)), add(s + 24, 4);
                line.Format(" Rawdata:INT8U[%d]d\n", int(e->lDataSize)), add(s + 28, e->lDataSize);
            }
        } else if (std::memcmp(id, "SECc", 4) == 0) {
            line.Format(" Type of Data:INT16U[1]=%d\n", int(e->lImageType)), add(s + 8, 4);
            if (e->lImageType == 2) {
                line.Format(" Length of data in Bytes(Compressed):INT16U[1]=%d\n", int(e->lDataSize)), add(s + 12, 4);
                line.Format(" Camfile data:INT8U[%d]\n", int(e->lDataSize)), add(s + 16, e->lDataSize);
            } else if (e->lImageType == 4) {
                line = "Length of Data in Bytes\n", add(s + 12, 4);
                line.Format(" CamFileInitialValue:INT16U[1]=%d\n", int(m_usCamFileInitialValue)), add(s + 16, 4);
                line.Format(" CamFile Columns:INT16U[1]=%d\n", int(e->lColumns)), add(s + 20, 4);
                line.Format(" CamFile Rows:INT16U[1]=%d\n", int(e->lRows)), add(s + 24, 4);
                if (m_bufCamFileHuffmanTable.GetCount() > 0) {
                    line = HuffmanTableLine(m_bufCamFileHuffmanTable).c_str();
                    add(s + 28, 28);
                }
                line.Format(" Length of data in Bytes(Compressed):INT16U[1]=%d\n", int(e->lDataSize)), add(s + 56, 4);
                line.Format(" Camfile data:INT8U[%d]", int(e->lDataSize)), add(s + 60, e->lDataSize);
            }
        } else if (std::memcmp(id, "SECp", 4) == 0) {
            line.Format(" Number of entries:INT16U[1]=%d\n", int(m_listProperty.GetNum())), add(s + 8, 4);
            line = " Character format:INT16U[1]=0\n", add(s + 12, 4);
            line = " Reserved:INT16U[1]\n", add(s + 16, 4);
            line.Format(" Length of name/value data:INT16U[1]=%d\n", int(e->lDataSize)), add(s + 20, 4);
            line.Format(" Offset of name/value data in character:INT8U[%d]\n", int(e->lDataSize));
            add(s + 24, e->lDataSize);
            line = " Property name/value data\n";
            add(s + 24 + int64_t(e->lDataSize), int64_t(e->lLength) - e->lDataSize - 24);
        }
    }
    return st;
}
