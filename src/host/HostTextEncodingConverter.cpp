#include "host/HostTextEncodingConverter.h"

#include <iconv.h>

namespace {

const char* Utf16Name() {
    return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? "UTF-16BE" : "UTF-16LE";
}

}  // namespace

const char* HostTextEncodingName(uint32_t encoding) noexcept {
    switch (encoding) {
        case kHostTextEncodingMacRoman: return "MACINTOSH";
        case kHostTextEncodingMacJapanese: return "CP932";
        case kHostTextEncodingMacChineseTrad: return "BIG5";
        case kHostTextEncodingMacKorean: return "CP949";
        case kHostTextEncodingMacCyrillic: return "MAC-CYRILLIC";
        case kHostTextEncodingMacChineseSimp: return "GB2312";
        case kHostTextEncodingUnicodeDefault: return Utf16Name();
        case kHostTextEncodingUTF8: return "UTF-8";
        default: return nullptr;
    }
}

int16_t HostConvertText(uint32_t fromEncoding, uint32_t toEncoding, const void* in,
                        size_t inBytes, void* out, size_t outCapacity, size_t* outBytes) noexcept {
    if (outBytes) *outBytes = 0;
    const char* from = HostTextEncodingName(fromEncoding);
    const char* to = HostTextEncodingName(toEncoding);
    if (!from || !to || (!in && inBytes) || (!out && outCapacity)) return -1;
    const iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return -1;
    char* inp = const_cast<char*>(static_cast<const char*>(in));
    size_t inLeft = inBytes;
    char* outp = static_cast<char*>(out);
    size_t outLeft = outCapacity;
    int16_t status = 0;
    if (inLeft > 0 && iconv(cd, &inp, &inLeft, &outp, &outLeft) == size_t(-1)) status = -1;
    // Stateful encodings end in their initial state.
    if (status == 0 && iconv(cd, nullptr, nullptr, &outp, &outLeft) == size_t(-1)) status = -1;
    iconv_close(cd);
    if (outBytes) *outBytes = outCapacity - outLeft;
    return status;
}
