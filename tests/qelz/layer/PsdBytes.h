// Builds Photoshop files field by field for tests: the header, the three sections with their
// length fields (which a test may falsify), the compression word and the image data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psdtest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

// A Photoshop file put together field by field. The section length fields follow their data
// unless set explicitly.
struct Psd {
    std::string signature = "8BPS";
    uint16_t version = 1, channels = 3, depth = 8, mode = 3;
    uint32_t height = 2, width = 10;
    Bytes colour, resources, layers;
    int64_t colourLength = -1, resourceLength = -1, layerLength = -1;
    uint16_t compression = 0;
    Bytes image;  // everything after the compression word
    bool stopAfterSections = false;

    Bytes Build() const {
        Bytes b(signature.begin(), signature.end());
        Put16(b, version);
        b.insert(b.end(), 6, 0);
        Put16(b, channels);
        Put32(b, height);
        Put32(b, width);
        Put16(b, depth);
        Put16(b, mode);
        const Bytes* data[3] = {&colour, &resources, &layers};
        const int64_t lengths[3] = {colourLength, resourceLength, layerLength};
        for (int i = 0; i < 3; ++i) {
            Put32(b, uint32_t(lengths[i] >= 0 ? lengths[i] : int64_t(data[i]->size())));
            b.insert(b.end(), data[i]->begin(), data[i]->end());
        }
        if (stopAfterSections) return b;
        Put16(b, compression);
        b.insert(b.end(), image.begin(), image.end());
        return b;
    }
    // Raw planar samples: byte i of the data is (i * 7 + 3) & 0xFF.
    Psd& RawImage() {
        compression = 0;
        image.resize(size_t(channels) * height * width * depth / 8);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 3);
        return *this;
    }
};

}  // namespace psdtest
