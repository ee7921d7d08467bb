// The Korvan reader's records for decoding the raw samples (white level, defect lists, the
// compression table), the Zandrel private block and the dump.
#include <cstdio>
#include <cstring>
#include <string>

#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/rawcodec/QelZPixelDefects.h"

using TD = QelZTiffExifTypeDefine;

namespace {

using qelz_makernote::Word16;
using qelz_makernote::Word32;

int32_t BE32(const uint8_t* b) { return int32_t(Word32(b, true)); }

bool Undefined(const QelZTiffExifIFD& ifd, uint16_t id, QelZBuffer<uint8_t>* v) {
    const QelZTiffExifTag* t = ifd.SearchConstTagPtr(id);
    return t && t->m_FieldType == TD::TYPE_UNDEFINED && t->GetUNDEFINED(v) == 0;
}

}  // namespace

int16_t QelZTiffExifKorvan::GetWhiteLevel(int32_t* level) const {
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kTagWhiteLevel);
    if (!level || !t || (t->m_FieldType != TD::TYPE_LONG && t->m_FieldType != TD::TYPE_IFD)) return -1;
    QelZBuffer<uint32_t> v;
    if (t->GetLONG(&v) != 0 || v.GetCount() < 1) return -1;
    *level = int32_t(v[0]);
    return 0;
}

int16_t QelZTiffExifKorvan::Get_PixelDefects(QelZPixelDefects* defects) const {
    if (!defects) return -1;
    QelZBuffer<uint8_t> white, black;
    if (!Undefined(m_MakerNoteIFD, kTagPixelDefectsWhite, &white) ||
        !Undefined(m_MakerNoteIFD, kTagPixelDefectsBlack, &black))
        return -1;
    const int32_t width = GetImageWidth(0), height = GetImageLength(0);
    if (width <= 0 || height <= 0) return -1;
    int16_t st = defects->BeginRegistration(width - 1, height - 1, kMaxDefects);
    if (st != 0) return st;
    const uint8_t big = IsIndeanBig();
    st = DecodeDefects(defects, white.GetData(), white.GetCount(), width, height, big);
    if (st == 0) st = DecodeDefects(defects, black.GetData(), black.GetCount(), width, height, big);
    defects->EndRegistration();
    return st;
}

int16_t QelZTiffExifKorvan::DecodeDefects(QelZPixelDefects* defects, const uint8_t* bytes, int32_t length,
                                          int32_t width, int32_t height, uint8_t bigEndian) {
    if (!defects) return -1;
    if (!bytes || length < 4) return 0;
    int64_t count = int32_t(Word32(bytes, bigEndian != 0));
    if (4 * count + 4 > length) count = (int64_t(length) - 4) / 4;
    if (count <= 0) return 0;
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t w = Word32(bytes + 4 + 4 * i, bigEndian != 0);
        const int32_t x = int32_t(w & 0xFFF), y = int32_t((w >> 12) & 0xFFF);
        const int32_t n = int32_t((w >> 24) & 0xF), shape = int32_t(w >> 29);
        if (n == 0 || x >= width || y >= height) continue;
        int16_t st = 0;
        switch (shape) {
            case 0:
                st = defects->SetDefectPoint(x, y);
                break;
            case 1:
                st = defects->SetDefectRect(_QELZRECT{x, y, x + n, y + 1});
                break;
            case 2:
                st = defects->SetDefectRect(_QELZRECT{x, y, x + 1, y + n});
                break;
            case 3:
                for (int32_t j = 0; j < n && st == 0; ++j) st = defects->SetDefectPoint(x + 2 * j, y);
                break;
            case 4:
                for (int32_t j = 0; j < n && st == 0; ++j) st = defects->SetDefectPoint(x, y + 2 * j);
                break;
            default:
                break;
        }
        if (st != 0) return st;
    }
    return 0;
}

int16_t QelZTiffExifKorvan::GetRAWCompTable(_KVR_RAW_COMPTABLE* table) const {
    QelZBuffer<uint8_t> v;
    if (!table || !Undefined(m_MakerNoteIFD, kTagRAWCompTable, &v) || v.GetCount() < 53) return -1;
    const uint8_t* b = v.GetData();
    const int16_t type = int16_t(Word16(b, true));
    if (type != 1 && type != 3) return -1;
    const int32_t n = type == 1 ? 13 : 15;
    if (v.GetCount() < 14 + 3 * n) return -1;
    std::memset(table, 0, sizeof *table);
    table->m_sType = type;
    table->m_usValue1 = Word16(b + 2, true);
    table->m_usValue2 = Word16(b + 4, true);
    for (int i = 0; i < 4; ++i) table->m_usValue3[i] = Word16(b + 6 + 2 * i, true);
    for (int32_t k = 0; k < n; ++k) {
        table->m_usCode[k] = Word16(b + 14 + 2 * k, true);
        table->m_ucCodeLength[k] = b[14 + 2 * n + k];
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Zandrel block

int16_t QelZTiffExifKorvan::GetZandrelMakerNote(const QelZTiffExifTag& tag, _ZANDREL_MAKERNOTE* record) {
    QelZBuffer<uint8_t> v;
    if (!record || tag.m_FieldType != TD::TYPE_UNDEFINED || tag.GetUNDEFINED(&v) != 0) return -1;
    // Exactly the block's size: a longer tag is not a block of this layout.
    if (v.GetCount() != kZandrelBlockBytes) return -1;
    const uint8_t* b = v.GetData();
    if (std::memcmp(b + 7424, "Zandrel", 7) != 0) return -1;

    char one[2] = {char(b[7432]), 0};
    record->m_strVersion = one;
    for (int i = 1; i < 5; ++i) {
        one[0] = char(b[7432 + i]);
        record->m_strVersion += one;
    }
    for (int i = 0; i < 4; ++i) record->m_ariNumInfo[i] = BE32(b + 7440 + 4 * i);
    record->m_iColSpace = BE32(b + 7488);
    for (int i = 0; i < 11; ++i) record->m_ariKey[i] = BE32(b + 7492 + 4 * i);
    for (int i = 0; i < 11; ++i) {
        const int64_t in = int64_t(BE32(b + 7536 + 4 * i)) + record->m_ariKey[i];
        const int64_t out = int64_t(BE32(b + 7616 + 4 * i)) - record->m_ariKey[i];
        record->m_ariTone[i].x = double(in) / 4095.0;
        record->m_ariTone[i].y = double(out) / 255.0;
    }
    // The nine numbers run column by column from the last column, each from the last row.
    for (int j = 0; j < 9; ++j) {
        const int r = 2 - j % 3, c = 2 - j / 3;
        record->m_CMsRGB.At(r, c) = double(int64_t(BE32(b + 7580 + 4 * j)) + record->m_ariKey[j]) / 256.0;
        record->m_CMadobeRGB.At(r, c) = double(int64_t(BE32(b + 7660 + 4 * j)) - record->m_ariKey[j]) / 256.0;
    }
    for (int i = 0; i < 4; ++i) record->m_ariCapGain[i] = BE32(b + 7696 + 4 * i);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) record->m_ariCTtable[r][c] = BE32(b + 7712 + 16 * r + 4 * c);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Dump

int16_t QelZTiffExifKorvan::Dump(DumpPutsFunc puts, void* context) const {
    const int16_t st = QelZTiffExifWithMakerNote::Dump(puts, context);
    if (st != 0 || !puts) return st;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kTagZandrelPrivateData);
    _ZANDREL_MAKERNOTE z;
    if (!t || GetZandrelMakerNote(*t, &z) != 0) return st;

    std::string text = "Zandrel MakerNote Data:\n";
    char line[512];
    auto add = [&](const char* fmt, auto... args) {
        std::snprintf(line, sizeof line, fmt, args...);
        text += line;
    };
    const char* version = z.m_strVersion;
    add("\tm_strVersion: %s\n", version ? version : "");
    add("\tm_ariNumInfo: [0] DNG_TONE_NUM '%d', [1] CTSPLINE_NUM '%d', [2] DNG_TONE_SET_NUM '%d', "
        "[3] DNG_COLORSPACE_SET_NUM '%d'\n",
        z.m_ariNumInfo[0], z.m_ariNumInfo[1], z.m_ariNumInfo[2], z.m_ariNumInfo[3]);
    add("\tm_iColSpace: %d\n", z.m_iColSpace);
    text += "\tm_ariKey:";
    for (int i = 0; i < 11; ++i) add(" %d", z.m_ariKey[i]);
    text += "\n\tm_ariTone:";
    for (int i = 0; i < 11; ++i) add(" (%f, %f)", z.m_ariTone[i].x, z.m_ariTone[i].y);
    text += "\n";
    add("\tm_CMsRGB: (%f, %f, %f)\n", z.m_CMsRGB.At(0, 2), z.m_CMsRGB.At(1, 2), z.m_CMsRGB.At(2, 2));
    add("\tm_CMadobeRGB: (%f, %f, %f)\n", z.m_CMadobeRGB.At(0, 2), z.m_CMadobeRGB.At(1, 2),
        z.m_CMadobeRGB.At(2, 2));
    add("\tm_ariCapGain: %d, %d, %d, %d\n", z.m_ariCapGain[0], z.m_ariCapGain[1], z.m_ariCapGain[2],
        z.m_ariCapGain[3]);
    text += "\tm_ariCTtable:\n";
    for (int r = 0; r < 5; ++r)
        add("\t%d: %d, %d, %d, %d\n", r, z.m_ariCTtable[r][0], z.m_ariCTtable[r][1], z.m_ariCTtable[r][2],
            z.m_ariCTtable[r][3]);
    DumpPuts(text.c_str(), puts, context);
    return st;
}
