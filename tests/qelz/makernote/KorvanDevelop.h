// Test-side stand-ins for the data the Korvan firm keeps to itself, and builders of the note's
// develop tags. The stand-ins are invented but self-consistent: the colour-temperature key the
// builder encodes with, a scrambling of tone-table payloads that the installed unscrambler
// undoes, and a small lens-name table. DevelopSeams installs them (with the test body-model
// table) for a scope and restores the built-in "not available" answers afterwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/makernote/KorvanFiles.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"

namespace korvan_test {

// The key the tests encode colour temperatures with.
constexpr int32_t kTestColorTempKey = 0x4B56;

// The stored code of a temperature under the test key (kelvin + key must fit 16 bits).
inline uint16_t ColorTempCode(int32_t kelvin) { return uint16_t(~uint16_t(kelvin + kTestColorTempKey)); }

// The invented scrambling: each word XORed with a keystream drawn from the tag and the record's
// two parameters. XOR undoes itself, so the same routine scrambles and unscrambles.
inline uint32_t TestKeystream(uint16_t tag, uint32_t p1, uint32_t p2, int32_t i) {
    uint32_t x = p1 ^ (p2 * 2654435761u) ^ (uint32_t(tag) << 16) ^ (uint32_t(i) * 0x9E3779B9u);
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
inline int16_t TestUnscramble(uint16_t tag, uint32_t p1, uint32_t p2, uint32_t* words, int32_t count) {
    for (int32_t i = 0; i < count; ++i) words[i] ^= TestKeystream(tag, p1, p2, i);
    return 0;
}

// A few invented lens names (kind, id, name).
inline const _KVR_LENS_NAME_ROW* TestLensNames(int32_t* count) {
    static const _KVR_LENS_NAME_ROW rows[] = {
        {1, 0, "KV Body Cap"},          {3, 25, "KV 50mm F1.4"},        {4, 513, "KV 18-55mm F3.5-5.6"},
        {4, 7, "KV 100mm F2.8 Macro"},  {10, 1, "KV 12mm F2.8 Fisheye"}, {13, 19, "KV 300mm F4"},
    };
    *count = int32_t(sizeof rows / sizeof rows[0]);
    return rows;
}

struct DevelopSeams {
    DevelopSeams() {
        const std::vector<int32_t> ids = TestModelTable();
        QelZTiffExifKorvan::SetKBModelTable(ids.data(), int32_t(ids.size()));
        QelZTiffExifKorvan::SetColorTempKey(kTestColorTempKey);
        QelZTiffExifKorvan::SetToneUnscrambler(&TestUnscramble);
        int32_t n = 0;
        const _KVR_LENS_NAME_ROW* rows = TestLensNames(&n);
        QelZTiffExifKorvan::SetLensNameTable(rows, n);
    }
    ~DevelopSeams() {
        QelZTiffExifKorvan::SetKBModelTable(nullptr, 0);
        QelZTiffExifKorvan::SetColorTempKey(QelZTiffExifKorvan::kNoColorTempKey);
        QelZTiffExifKorvan::SetToneUnscrambler(nullptr);
        QelZTiffExifKorvan::SetLensNameTable(nullptr, 0);
    }
    DevelopSeams(const DevelopSeams&) = delete;
    DevelopSeams& operator=(const DevelopSeams&) = delete;
};

// ---- Big-endian byte builders ----
inline void Be16(Bytes& b, int32_t v) {
    b.push_back(uint8_t(uint32_t(v) >> 8));
    b.push_back(uint8_t(v));
}
inline void Be32(Bytes& b, uint32_t v) {
    Be16(b, int32_t(v >> 16));
    Be16(b, int32_t(v & 0xFFFF));
}

// A white-balance point: temperature code, tint (1/10000), red and blue gain (1/8192).
inline Bytes WBPoint(int32_t kelvin, double tint, double red, double blue) {
    Bytes b;
    Be16(b, ColorTempCode(kelvin));
    Be16(b, int32_t(tint * 10000 + (tint < 0 ? -0.5 : 0.5)));
    Be16(b, int32_t(red * 8192 + 0.5));
    Be16(b, int32_t(blue * 8192 + 0.5));
    return b;
}

// A matrix in the stored layout: element (r, c) is word 8 - (3c + r), in 1/8192.
inline std::vector<int16_t> StoredWords(const double rows[3][3]) {
    std::vector<int16_t> w(9);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const double v = rows[r][c] * 8192;
            w[size_t(8 - (3 * c + r))] = int16_t(v < 0 ? v - 0.5 : v + 0.5);
        }
    return w;
}
inline Bytes StoredMatrixBytes(const double rows[3][3]) {
    Bytes b;
    for (int16_t w : StoredWords(rows)) Be16(b, w);
    return b;
}
inline Entry SShortEntry(const TiffBytes& t, uint16_t tag, const std::vector<int16_t>& v) {
    Entry e{tag, 8, uint32_t(v.size()), {}};
    for (int16_t x : v) TiffBytes::Append(e.value, t.U16(uint16_t(x)));
    return e;
}

// ---- Scrambled containers (tags 1028 and 1030) ----
struct ScrambledRecord {
    int16_t code;                 // form code (1028) or table size (1030)
    std::vector<uint32_t> words;  // plain payload words
    uint32_t p1 = 0x12345678, p2 = 0x9ABCDEF0;
};
inline Bytes RecordBytes(uint16_t tag, const ScrambledRecord& r) {
    Bytes b = {0xA5, 0xA5, 0xA5, 0xA5};
    Be16(b, r.code);
    Be16(b, int32_t(r.words.size()));
    Be32(b, r.p1);
    Be32(b, r.p2);
    for (size_t i = 0; i < r.words.size(); ++i) Be32(b, r.words[i] ^ TestKeystream(tag, r.p1, r.p2, int32_t(i)));
    return b;
}
// The container: the count, one size per record (its byte length), then the records.
inline Bytes ScrambledContainer(uint16_t tag, const std::vector<ScrambledRecord>& records) {
    Bytes b;
    Be16(b, int32_t(records.size()));
    std::vector<Bytes> recs;
    for (const ScrambledRecord& r : records) recs.push_back(RecordBytes(tag, r));
    for (const Bytes& r : recs) Be16(b, int32_t(r.size()));
    for (const Bytes& r : recs) TiffBytes::Append(b, r);
    return b;
}
// Form 4096: the table's bytes packed four to a word, most significant first.
inline ScrambledRecord DirectTone(const Bytes& table) {
    ScrambledRecord r{4096, {}};
    for (size_t i = 0; i + 3 < table.size(); i += 4)
        r.words.push_back(uint32_t(table[i]) << 24 | uint32_t(table[i + 1]) << 16 | uint32_t(table[i + 2]) << 8 |
                          table[i + 3]);
    return r;
}
// Form 512: (level, run) pairs, padded with empty runs to 256 words.
inline ScrambledRecord RunLengthTone(const std::vector<std::pair<int16_t, uint16_t>>& runs) {
    ScrambledRecord r{512, {}};
    for (const auto& p : runs) r.words.push_back(uint32_t(uint16_t(p.first)) << 16 | p.second);
    while (r.words.size() < 256) r.words.push_back(0);
    return r;
}
// A ramp tone table: entry i is i / 16.
inline Bytes RampTone() {
    Bytes t(4096);
    for (size_t i = 0; i < t.size(); ++i) t[i] = uint8_t(i / 16);
    return t;
}

// The 52-byte aberration record (words big-endian, as in a big-endian note).
struct Aberration {
    uint8_t types = 0x23;
    uint16_t radius1 = 1000, radius2 = 2000, radius3 = 3000;  // 1/1000
    int16_t centerX = 0, centerY = 0, centerAngle = 0;         // 1/256
    int16_t dist[3] = {0, 0, 0};                               // 1/16384
    uint8_t distFactor = 10;                                   // 1/10
    int16_t ca1[3] = {0, 0, 0}, ca2[3] = {0, 0, 0};           // 1/65536
    uint8_t ca1Factor = 10, ca2Factor = 10;
    int16_t matrix[9] = {8192, 0, 0, 0, 8192, 0, 0, 0, 8192};  // 1/8192, column by column
};
inline Bytes AberrationBytes(const Aberration& a, bool big = true) {
    Bytes b = {a.types};
    auto w = [&](int32_t v) {
        if (big) {
            Be16(b, v);
        } else {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(uint32_t(v) >> 8));
        }
    };
    w(a.radius1);
    w(a.radius2);
    w(a.radius3);
    w(a.centerX);
    w(a.centerY);
    w(a.centerAngle);
    for (int16_t d : a.dist) w(d);
    b.push_back(a.distFactor);
    for (int16_t d : a.ca1) w(d);
    b.push_back(a.ca1Factor);
    for (int16_t d : a.ca2) w(d);
    b.push_back(a.ca2Factor);
    for (int16_t m : a.matrix) w(m);
    return b;  // 52 bytes
}

// Every develop tag in a usable form, for a later body (the model id is the caller's): used by
// the truncation test, the fuzz target and the benchmark.
inline std::vector<Entry> DevelopEntries(const TiffBytes& t) {
    std::vector<Entry> e;
    auto undef = [&](uint16_t tag, const Bytes& b) { e.push_back(TiffBytes::Undefined(tag, b)); };
    e.push_back(t.Short(55, {0}));
    e.push_back(TiffBytes::Byte(63, {4, 1, 2, 0}));
    const int32_t kelvins[8] = {5300, 7500, 6200, 2800, 6000, 4900, 4200, 5400};
    for (int i = 0; i < 8; ++i) {
        Bytes target;
        Be16(target, ColorTempCode(kelvins[i]));
        Be16(target, -23 + 10 * i);
        undef(uint16_t(83 + i), target);
        e.push_back(t.Short(uint16_t(525 + i), {uint16_t(7000 + 400 * i), 8192, 8192, uint16_t(9000 - 300 * i)}));
    }
    e.push_back(TiffBytes::Byte(125, {1, 2, 3}));
    e.push_back(t.Short(513, {4000, 8192, 8192, 6000}));
    const double unit[3][3] = {{1.25, -0.25, 0}, {-0.125, 1.25, -0.125}, {0, -0.5, 1.5}};
    e.push_back(SShortEntry(t, 515, StoredWords(unit)));
    e.push_back(SShortEntry(t, 516, StoredWords(unit)));
    Bytes lensData(91, 0);
    lensData[2] = 0x20;
    lensData[30] = 0x20;
    lensData[31] = 0x10;
    for (int i = 65; i < 77; ++i) lensData[size_t(i)] = uint8_t(0x31 * i);
    lensData[78] = 3;
    lensData[81] = 0xFC;
    undef(519, lensData);
    Bytes mode;
    Be16(mode, 3);
    for (int k : {128, 5, 1}) Be16(mode, k);
    Be16(mode, 2);
    for (int v : {3, 1, 40, 7, 0, 0, 10, 8}) Be16(mode, v);
    undef(538, mode);
    Bytes list;
    Be32(list, 2);
    TiffBytes::Append(list, StoredMatrixBytes(unit));
    TiffBytes::Append(list, StoredMatrixBytes(unit));
    undef(539, list);
    undef(540, StoredMatrixBytes(unit));
    undef(541, StoredMatrixBytes(unit));
    Bytes analog;
    for (int v : {16384, 8192, 8192, 12288}) Be16(analog, v);
    undef(542, analog);
    Bytes table;
    Be16(table, 5);
    TiffBytes::Append(table, WBPoint(5000, 0.003, 1.5, 1.2));
    const int32_t tk[4] = {3000, 4000, 6000, 8000};
    for (int i = 0; i < 4; ++i) TiffBytes::Append(table, WBPoint(tk[i], 0.001 * i, 1.0 + 0.2 * i, 2.0 - 0.2 * i));
    table.resize(std::max<size_t>(table.size(), 53), 0);
    undef(545, table);
    Bytes adjust;
    for (int i = 0; i < 8; ++i) Be16(adjust, 8192 + 100 * i);
    adjust.push_back(16);
    adjust.push_back(17);
    undef(546, adjust);
    Bytes fine;
    Be16(fine, 2);
    Be16(fine, 1);
    for (int v : {256, 512, 768, 0, 0, 0}) Be16(fine, v);
    Be16(fine, 2);
    for (int i = 0; i < 12; ++i) Be16(fine, 64 * i);
    undef(547, fine);
    undef(555, {0, 0, 0, 0, 0, 16, 32, 48});
    Bytes targets = {9};
    for (int i = 0; i < 9; ++i) {
        targets.push_back(uint8_t(i));
        Be16(targets, ColorTempCode(3000 + 500 * i));
        Be16(targets, 10 * i - 40);
    }
    undef(556, targets);
    Bytes gains = {9};
    for (int i = 0; i < 9; ++i) {
        gains.push_back(uint8_t(i));
        for (int v : {6000 + 100 * i, 4096, 4096, 9000 - 100 * i}) Be16(gains, v);
    }
    undef(557, gains);
    Aberration ab;
    ab.dist[2] = 1000;
    ab.ca1[0] = 300;
    ab.ca2[2] = -200;
    ab.centerX = 256;
    undef(566, AberrationBytes(ab, t.Big()));
    e.push_back(TiffBytes::Byte(1026, RampTone()));
    Bytes vivid;
    Be32(vivid, 16);
    Be32(vivid, 2);
    for (int i = 0; i < 32; ++i) vivid.push_back(uint8_t(i));
    undef(1027, vivid);
    undef(1028, ScrambledContainer(1028, {DirectTone(RampTone()), RunLengthTone({{10, 2000}, {200, 2096}})}));
    undef(1030, ScrambledContainer(1030, {ScrambledRecord{16, {1, 2, 3, 4}}, ScrambledRecord{8, {5, 6}}}));
    return e;
}

// A reader that has read a KVR note of the body (0 or below: a default body) with the given
// extra entries, big-endian unless told; status holds what Read answered.
struct DevelopNote {
    DevelopNote(int body, std::vector<Entry> entries, bool big = true) {
        KvrSpec spec;
        spec.big = big;
        spec.modelId = body > 0 ? ModelIdOfBody(body) : 5;
        spec.extraNote = std::move(entries);
        file = MakeKvr(spec);
        exif_test::MemoryStream s(file);
        status = reader.Read(&s);
    }
    Bytes file;
    QelZTiffExifKorvan reader;
    int16_t status = -1;
};

}  // namespace korvan_test
