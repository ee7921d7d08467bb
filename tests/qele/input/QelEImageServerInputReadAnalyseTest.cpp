// With the read analysis switched on, inputs attach shared analysers named by reader and camera
// to the streams they open, and still read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qele/input/QelEImageServerInput.h"
#include "qele/raw/QelEISInputBayerDNG.h"
#include "qelz/io/QelZFileReadAnalizer.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/tccb/QelE.h"
#include "qely/QelYStorageFile.h"
#include "support/TestSupport.h"

namespace {

TEST(QelEImageServerInputReadAnalyse, InputsAttachNamedAnalysersWhenSwitchedOn) {
    MORVELIN_REQUIRE_SAMPLES();
    QelE::SetImageInfoPrototype(nullptr);
    QelEImageServerInput::m_bFileReadAnalize = true;
    int opened = 0;
    for (const std::string& path : morvelin_test::FilesBelow(morvelin_test::SamplesDir())) {
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".dng") != 0) continue;
        const QelZFileSpecify4html spec(path.c_str());
        QelYStorageFile s(&spec);
        if (s.Open(QelZFile::PERM_READ) != 0) continue;
        QelEISInputBayerDNG node;
        if (node.Open(&s, -2) == 0) {
            ++opened;
            EXPECT_TRUE(s.GetFileReadAnalize());
            // A few rows, so that the reading history has something to record.
            const _QELZRECT r = node.GetImageRect();
            std::vector<uint16_t> row(size_t(r.right - r.left) * 4);
            ASSERT_EQ(node.OpenSequentialRead(nullptr, nullptr), 0);
            for (int y = 0; y < 4; ++y) EXPECT_EQ(node.GetLine(row.data()), 0);
            node.CloseSequentialRead();
            node.Close();
        }
        s.Close();
    }
    QelEImageServerInput::m_bFileReadAnalize = false;
    std::string text;
    QelZFileReadAnalizer::WriteAnalizer4RAWFile(&text);
    if (opened > 0) {
        EXPECT_NE(text.find("CameraName=OpenImg-"), std::string::npos) << text.substr(0, 400);
        EXPECT_NE(text.find("CameraName=ReadImg-"), std::string::npos);
    }
}

}  // namespace
