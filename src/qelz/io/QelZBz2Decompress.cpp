#include "qelz/io/QelZBz2Decompress.h"

#include <bzlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/runtime/QelZBuffer.h"

namespace {

// Reads length bytes of compressed input, refusing a length the stream cannot hold before
// anything is allocated for it.
bool ReadInput(QelZStorage& from, int32_t length, QelZBuffer<char>& input) {
    if (length <= 0) return false;
    const int32_t remaining = from.GetRemaining();
    if (remaining >= 0 && length > remaining) return false;
    if (!input.New(length)) return false;
    return QelZStorageTools::ReadStorage(&from, input.GetData(), length) == 0;
}

}  // namespace

int16_t QelZBz2Decompress::Decompress(QelZStorage& from, int32_t length, void* out,
                                      int32_t outLength) {
    if (outLength < 0 || (!out && outLength > 0)) return -1;
    QelZBuffer<char> input;
    if (!ReadInput(from, length, input)) return -1;
    unsigned int produced = unsigned(outLength);
    char dummy;
    const int r = BZ2_bzBuffToBuffDecompress(out ? static_cast<char*>(out) : &dummy, &produced,
                                             input.GetData(), unsigned(length), 0, 0);
    return (r == BZ_OK && produced == unsigned(outLength)) ? 0 : -1;
}

int16_t QelZBz2Decompress::Decompress(QelZStorage& from, QelZStorage& to, int32_t length) {
    if (length < 0) return -1;
    if (length == 0) {
        const int64_t left = int64_t(from.GetLength()) - from.GetMarker();
        if (left <= 0) return -1;
        length = int32_t(left);
    }
    QelZBuffer<char> input;
    if (!ReadInput(from, length, input)) return -1;

    const size_t limit =
        size_t(std::min<int64_t>(int64_t(length) * 10, std::numeric_limits<int32_t>::max()));
    bz_stream strm{};
    if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK) return -1;
    strm.next_in = input.GetData();
    strm.avail_in = unsigned(length);

    // The output grows as it is produced, up to the limit, rather than being sized by the limit.
    std::vector<char> output;
    size_t produced = 0;
    bool ok = false;
    try {
        output.resize(std::min(limit, std::max<size_t>(size_t(length) * 4, 65536)));
        for (;;) {
            strm.next_out = output.data() + produced;
            strm.avail_out = unsigned(output.size() - produced);
            const int r = BZ2_bzDecompress(&strm);
            produced = output.size() - strm.avail_out;
            if (r == BZ_STREAM_END) {
                ok = true;
                break;
            }
            if (r != BZ_OK) break;
            if (strm.avail_out == 0) {
                if (output.size() >= limit) break;  // expands more than allowed
                output.resize(std::min(limit, output.size() * 2));
                continue;
            }
            if (strm.avail_in == 0) break;  // the data ends inside the compressed stream
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    BZ2_bzDecompressEnd(&strm);
    if (!ok) return -1;
    return QelZStorageTools::WriteStorage(&to, output.data(), int32_t(produced)) == 0 ? 0 : -1;
}
