// The model of the own raw data (fixed hints) and the container file read from and written into
// a byte stream at an offset.
#include "qelz/makernote/QelZFileFormat_Storage.h"
#include "qelz/makernote/QelZTiffExifMORVELINRAW.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/runtime/QelZString.h"

namespace {

using Bytes = std::vector<uint8_t>;
using exif_test::MemoryStream;

TEST(QelZTiffExifMORVELINRAW, FixedHints) {
    QelZTiffExifMORVELINRAW m;
    EXPECT_EQ(m.GetObjectType(), 140);
    EXPECT_STREQ(m.GetObjectTypeString(), "UNKNOWN");
    QelZString model;
    EXPECT_EQ(m.GetModel(&model, 0), 0);
    EXPECT_EQ(model, "GP Camera");
    QelZTiffExifIFD ifd0;
    ifd0.InsertOrReplaceTag(exif_test::AsciiTag(272, "Another Camera"));
    ifd0.InsertOrReplaceTag(exif_test::ShortTag(274, 6));
    ASSERT_EQ(m.InsertIFD(ifd0, -1), 0);
    model = "x";
    EXPECT_EQ(m.GetModel(&model, 0), 0);
    EXPECT_EQ(model, "GP Camera");
    EXPECT_EQ(m.GetModel(&model, 5), 0);
    EXPECT_EQ(m.GetModel(nullptr, 0), -1);

    double a = 0, b = 0, c = 0;
    EXPECT_EQ(m.GetWhiteBalance(&a, &b, &c), 0);
    EXPECT_EQ(a, 1.29606033947852);
    EXPECT_EQ(b, 1.88746541399597);
    EXPECT_EQ(c, 1.0);
    uint16_t ob[4] = {};
    EXPECT_EQ(m.GetOBCorrect(ob), 0);
    for (uint16_t v : ob) EXPECT_EQ(v, 128);

    std::unique_ptr<QelZTiffExif> d(m.Dup());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetObjectType(), 140);
    ASSERT_EQ(d->GetIFDCount(), 1);
    int32_t orientation = 0;
    EXPECT_EQ(d->SearchSingleValue(&orientation, 0, 274), 0);
    EXPECT_EQ(orientation, 6);
    QelZTiffExifMORVELINRAW assigned;
    assigned = m;
    EXPECT_EQ(assigned.GetIFDCount(), 1);
}

// --- The container's bytes, written from its layout ---------------------------------------------

void Put32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

Bytes ContainerHeader(uint32_t version = 1) {
    const char sig[32] = "QEL Multi purpose file format.\x1A";
    Bytes b(sig, sig + 32);
    b.resize(64, 0);
    Put32(&b, 0);  // little-endian
    Put32(&b, version);
    Put32(&b, 76);
    return b;
}

void Session(Bytes* b, uint32_t type, const Bytes& payload, uint32_t size = 0) {
    Put32(b, size ? size : uint32_t(payload.size() + 20));
    Put32(b, 1);
    Put32(b, type);
    Put32(b, type * 10);
    Put32(b, 20);
    b->insert(b->end(), payload.begin(), payload.end());
}

Bytes Payload(size_t n, uint8_t seed) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(seed + i);
    return p;
}

// 1000 bytes of other data, the container (three sessions) and 300 bytes behind it.
Bytes StreamWithContainer(std::vector<Bytes>* payloads) {
    *payloads = {Payload(100, 1), Payload(3000, 7), Payload(0, 0)};
    Bytes b(1000, 0xCC);
    const Bytes h = ContainerHeader();
    b.insert(b.end(), h.begin(), h.end());
    for (size_t i = 0; i < payloads->size(); ++i) Session(&b, uint32_t(i + 1), (*payloads)[i]);
    b.resize(b.size() + 300, 0xEE);
    return b;
}

TEST(QelZFileFormat_Storage, ReadsEverySessionOfAContainerInsideAStream) {
    std::vector<Bytes> payloads;
    Bytes image = StreamWithContainer(&payloads);
    const int32_t end = 1000 + 76 + 3 * 20 + 3100;
    MemoryStream s(image);
    QelZStorageTools::SeekStorage(&s, 1000, QelZStorage::FROM_BEGIN);
    QelZFileFormat_Storage c(&s);
    ASSERT_TRUE(c.IsOpen());
    EXPECT_EQ(c.GetBasePosition(), 1000);
    uint32_t at = 0;
    ASSERT_EQ(c.GetFilePointer(&at), 0);
    EXPECT_EQ(at, 76u);
    EXPECT_EQ(c.GetFileSize(), int64_t(image.size()) - 1000);

    for (size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(i);
        uint32_t type = 0, parameter = 0, size = 0;
        ASSERT_EQ(c.ReadSessionHeader(&type, &parameter, &size), 0);
        EXPECT_EQ(type, i + 1);
        EXPECT_EQ(parameter, 10 * (i + 1));
        ASSERT_EQ(size, payloads[i].size());
        Bytes got(size);
        if (size) {
            ASSERT_EQ(c.Read(got.data(), size), 0);
        }
        EXPECT_EQ(got, payloads[i]);
    }
    EXPECT_EQ(QelZStorageTools::TellStorage(&s), end);
    // The bytes behind the container are no session.
    EXPECT_NE(c.ReadSessionHeader(nullptr, nullptr, nullptr), 0);

    // Back to the second session's payload, then closing: the stream goes behind everything
    // the reading had reached.
    const int32_t reached = QelZStorageTools::TellStorage(&s);
    ASSERT_EQ(c.SetFilePointer(76 + 120 + 20), 0);
    EXPECT_EQ(QelZStorageTools::TellStorage(&s), 1000 + 76 + 120 + 20);
    EXPECT_EQ(c.GetHighWaterMark(), reached);
    ASSERT_EQ(c.SetFilePointer(0), 0);
    EXPECT_EQ(QelZStorageTools::TellStorage(&s), 1000);
    ASSERT_EQ(c.Close(), 0);
    EXPECT_EQ(QelZStorageTools::TellStorage(&s), reached);

    // Not supported here, and nothing moves.
    QelZFileSpecify spec("/nonexistent");
    EXPECT_EQ(c.DeleteFile(&spec), -10002);
    EXPECT_EQ(c.RenameFile(&spec, &spec), -10002);
    EXPECT_EQ(c.SetFileSpecify("x"), -10002);
    EXPECT_EQ(QelZStorageTools::TellStorage(&s), reached);
}

TEST(QelZFileFormat_Storage, BadContainersStayClosedOrEndTheChain) {
    struct Case {
        const char* name;
        Bytes container;
        bool open;
        int sessions;  // readable
    };
    std::vector<Case> cases;
    cases.push_back({"version 2", ContainerHeader(2), false, 0});
    Bytes b = ContainerHeader();
    b.resize(40);
    cases.push_back({"header cut short", b, false, 0});
    b = ContainerHeader();
    Session(&b, 1, Payload(10, 1));
    Session(&b, 2, Payload(10, 1), 5000);  // reaches past the stream
    cases.push_back({"session past the stream", b, true, 1});
    b = ContainerHeader();
    Session(&b, 1, Payload(10, 1), 12);  // smaller than its header
    cases.push_back({"session below 20 bytes", b, true, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image(1000, 0);
        image.insert(image.end(), c.container.begin(), c.container.end());
        MemoryStream s(image);
        QelZStorageTools::SeekStorage(&s, 1000, QelZStorage::FROM_BEGIN);
        QelZFileFormat_Storage f(&s);
        EXPECT_EQ(f.IsOpen() != 0, c.open);
        int n = 0;
        uint32_t size = 0;
        while (n < 10 && f.ReadSessionHeader(nullptr, nullptr, &size) == 0) ++n;
        EXPECT_EQ(n, c.sessions);
        if (!c.open) {
            uint8_t byte;
            EXPECT_NE(f.Read(&byte, 1), 0);
        }
    }
}

// Written through the container's own writing operations at offset 1000 of a growing stream,
// read back byte for byte as the layout says.
TEST(QelZFileFormat_Storage, WritesAContainerAtAnOffset) {
    QelZStorageMemoryWrite ms;
    const Bytes lead(1000, 0x11);
    ASSERT_EQ(QelZStorageTools::WriteStorage(&ms, lead.data(), 1000), 0);
    {
        QelZFileFormat_Storage c(&ms);
        EXPECT_FALSE(c.IsOpen());  // nothing to read there yet
        ASSERT_EQ(c.OpenForWrite(nullptr), 0);
        const Bytes p1 = Payload(33, 3), p2 = Payload(7, 9);
        ASSERT_EQ(c.BeginSession(1, 10), 0);
        ASSERT_EQ(c.Write(p1.data(), uint32_t(p1.size())), 0);
        ASSERT_EQ(c.EndSession(), 0);
        ASSERT_EQ(c.BeginSession(2, 20), 0);
        ASSERT_EQ(c.Write(p2.data(), uint32_t(p2.size())), 0);
        ASSERT_EQ(c.EndSession(), 0);
        ASSERT_EQ(c.Close(), 0);
    }
    Bytes out(size_t(ms.GetLength()));
    QelZStorageTools::SeekStorage(&ms, 0, QelZStorage::FROM_BEGIN);
    ASSERT_EQ(QelZStorageTools::ReadStorage(&ms, out.data(), int32_t(out.size())), 0);
    const bool hostBig = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    if (hostBig) GTEST_SKIP() << "layout check written for little-endian hosts";
    Bytes expected(1000, 0x11);
    const Bytes h = ContainerHeader();
    expected.insert(expected.end(), h.begin(), h.end());
    Session(&expected, 1, Payload(33, 3));
    expected[expected.size() - 33 - 20 + 12] = 10;  // parameter 10
    Session(&expected, 2, Payload(7, 9));
    expected[expected.size() - 7 - 20 + 12] = 20;
    EXPECT_EQ(out, expected);
}

}  // namespace
