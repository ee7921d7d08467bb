#include "qelz/exif/QelZIptcRecord.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorProfile.h"
#include "qelz/exif/QelZPSImageResource.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Ds(uint8_t rec, uint8_t ds, const char* text) {
    const size_t n = std::strlen(text);
    Bytes b = {0x1C, rec, ds, uint8_t(n >> 8), uint8_t(n)};
    b.insert(b.end(), text, text + n);
    return b;
}

QelZBuffer<uint8_t> Buf(const Bytes& b) {
    QelZBuffer<uint8_t> out(int32_t(b.size()));
    if (!b.empty()) std::memcpy(out.GetData(), b.data(), b.size());
    return out;
}

TEST(QelZIptcRecord, ReadWriteBytesAndWords) {
    Bytes raw = Ds(2, 5, "Title");
    const Bytes kw = Ds(2, 25, "key");
    raw.insert(raw.end(), kw.begin(), kw.end());
    QelZIptcRecord r;
    ASSERT_EQ(r.ReadFrom(Buf(raw)), 0);
    ASSERT_EQ(r.GetIPTCCount(), 2);
    EXPECT_EQ(r.NthTag(1)->m_nDataSet, 25);
    EXPECT_EQ(r.NthTag(0)->GetLength(), 5);

    QelZBuffer<uint8_t> out;
    ASSERT_EQ(r.WriteTo(out), 0);
    EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetCount()), raw);

    QelZBuffer<uint32_t> words;
    ASSERT_EQ(r.WriteTo(words), 0);
    EXPECT_EQ(words.GetCount(), int32_t((raw.size() + 3) / 4));
    const uint8_t* wb = reinterpret_cast<const uint8_t*>(words.GetData());
    EXPECT_EQ(0, std::memcmp(wb, raw.data(), raw.size()));
    for (size_t i = raw.size(); i < size_t(words.GetCount()) * 4; ++i) EXPECT_EQ(wb[i], 0);
    QelZIptcRecord fromWords;
    ASSERT_EQ(fromWords.ReadFrom(words), 0);  // the zero padding ends the datasets
    EXPECT_EQ(fromWords.GetIPTCCount(), 2);

    std::unique_ptr<QelZIptcRecord> dup(r.Dup());
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->GetIPTCCount(), 2);
    EXPECT_NE(dup->NthTag(0)->GetData(), r.NthTag(0)->GetData());
}

TEST(QelZIptcRecord, LongDatasetsAndDamage) {
    QelZIptcRecord r;
    std::vector<char> big(40000, 'x');
    ASSERT_EQ(r.AddDataSet(2, 120, big.data(), int32_t(big.size())), 0);
    QelZBuffer<uint8_t> out;
    ASSERT_EQ(r.WriteTo(out), 0);
    // The extended length carries only the significant octets of 40000 (two).
    EXPECT_EQ(out.GetCount(), 5 + 2 + 40000);
    EXPECT_EQ(out[3], 0x80);
    EXPECT_EQ(out[4], 0x02);
    QelZIptcRecord back;
    ASSERT_EQ(back.ReadFrom(out), 0);
    ASSERT_EQ(back.GetIPTCCount(), 1);
    EXPECT_EQ(back.NthTag(0)->GetLength(), 40000);

    // A dataset running past the end, and a bad extended length.
    const Bytes cut = {0x1C, 2, 5, 0, 50, 'a', 'b'};
    EXPECT_EQ(back.ReadFrom(Buf(cut)), -1);
    EXPECT_EQ(back.GetIPTCCount(), 0);
    const Bytes ext = {0x1C, 2, 5, 0x80, 0x09, 1, 2, 3};
    EXPECT_EQ(back.ReadFrom(Buf(ext)), -1);
    const Bytes extHuge = {0x1C, 2, 5, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(back.ReadFrom(Buf(extHuge)), -1);
    QelZIptcRecord empty;
    ASSERT_EQ(empty.ReadFrom(Buf({})), 0);
    ASSERT_EQ(empty.WriteTo(out), 0);
    EXPECT_EQ(out.GetCount(), 0);
}

Bytes Resource(uint16_t id, const char* name, const Bytes& data) {
    Bytes b = {'8', 'B', 'I', 'M', uint8_t(id >> 8), uint8_t(id)};
    const size_t n = std::strlen(name);
    b.push_back(uint8_t(n));
    b.insert(b.end(), name, name + n);
    if ((n + 1) & 1) b.push_back(0);
    const uint32_t s = uint32_t(data.size());
    b.insert(b.end(), {uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8), uint8_t(s)});
    b.insert(b.end(), data.begin(), data.end());
    if (s & 1) b.push_back(0);
    return b;
}

TEST(QelZPSImageResource, FindsTheIptcRecord) {
    Bytes all = Resource(0x03ED, "", {1, 2, 3});
    const Bytes iptc = Resource(0x0404, "ab", Ds(2, 5, "T"));
    all.insert(all.end(), iptc.begin(), iptc.end());
    QelZPSImageResource ps;
    ASSERT_EQ(ps.ReadFromMemory(all.data(), int32_t(all.size())), 0);
    EXPECT_EQ(ps.GetSize(), 2);
    std::unique_ptr<QelZIptcRecord> r(ps.GetIptcRecord());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetIPTCCount(), 1);

    QelZPSImageResource none;
    EXPECT_EQ(none.ReadFromMemory(nullptr, 0), 0);
    EXPECT_EQ(none.GetIptcRecord(), nullptr);
    const Bytes junk = {'8', 'B', 'I', 'X', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(none.ReadFromMemory(junk.data(), int32_t(junk.size())), -1);
    Bytes truncated = Resource(0x0404, "", Ds(2, 5, "Title"));
    truncated.resize(truncated.size() - 3);
    EXPECT_EQ(none.ReadFromMemory(truncated.data(), int32_t(truncated.size())), -1);
}

TEST(QelZColorProfile, EnvironmentAndInit) {
    QelZColorProfile p;
    EXPECT_EQ(p.GetMaxValue(), 255.0);
    EXPECT_EQ(p.GetGamma(), 1.0);
    EXPECT_EQ(p.GetEnvironment(0), 100.0);
    QelZCnvPolyLine curve;
    const _QELZVECTOR2 pts[2] = {{0, 0}, {1, 1}};
    curve.SetPoint(pts, 2, 0);
    EXPECT_EQ(p.SetEnvironment(2.2, 4095, &curve, 100, 1, 1, 1), 0);
    EXPECT_EQ(p.GetMaxValue(), 4095.0);
    ASSERT_NE(p.GetCurve(), nullptr);
    QelZColorProfile q;
    q = p;
    EXPECT_EQ(q.GetGamma(), 2.2);
    EXPECT_EQ(q.GetCurve()->GetPointNum(), 2);
    q.Init();
    EXPECT_EQ(q.GetCurve(), nullptr);
    EXPECT_EQ(q.GetMaxValue(), 255.0);
}

}  // namespace
