// Feeds arbitrary bytes to the develop side of the Korvan reader through synthetic notes: a
// complete set of develop tags (white balance, matrices, mode parameters, tone tables, lens
// records) in a KVR file of a chosen body and byte order, with one or two of those tags replaced
// by the fuzzer's bytes. Every develop getter, the calculator set-up and the lens curves run on
// the result, with the test-side stand-ins for the firm's key, unscrambler and lens names
// installed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/KorvanDevelop.h"
#include "qelz/makernote/KorvanExercise.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QelZColorCIE::Init();
    static korvan_test::DevelopSeams seams;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvan_test;
    if (size < 4 || size > (1u << 16)) return 0;
    const int body = data[0] % 20;
    const bool big = data[1] & 1;
    const bool withAberration = data[1] & 2;
    const bool two = data[1] & 4;
    const TiffBytes t(big);
    std::vector<Entry> entries;
    for (const Entry& e : DevelopEntries(t))
        if (withAberration || e.tag != 566) entries.push_back(e);
    // The fuzzer's bytes replace one tag (or, split in two, two tags), keeping the tag's type.
    const size_t first = data[2] % entries.size(), second = data[3] % entries.size();
    data += 4;
    size -= 4;
    const size_t cut = two ? size / 2 : size;
    auto replace = [&](size_t which, const uint8_t* bytes, size_t n) {
        Entry& e = entries[which];
        const size_t unit = e.type == 3 || e.type == 8 ? 2 : 1;
        e.value.assign(bytes, bytes + n / unit * unit);
        e.count = uint32_t(n / unit);
    };
    replace(first, data, cut);
    if (two && second != first) replace(second, data + cut, size - cut);

    KvrSpec spec;
    spec.big = big;
    spec.modelId = body == 0 ? 5 : ModelIdOfBody(body);
    spec.extraNote = entries;
    const Bytes file = MakeKvr(spec);
    QelZTiffExifKorvan r;
    QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
    if (r.Read(&s) == 0) ExerciseKorvanDevelop(r);
    return 0;
}
