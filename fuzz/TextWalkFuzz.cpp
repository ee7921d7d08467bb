// Feeds arbitrary bytes (names from camera files and folders are hostile) to every function that
// walks a text by characters, judged and in both forced encodings. The input is cut at zero bytes
// into up to three texts. Each function must stay inside its text and keep its own promises; the
// comparisons must be antisymmetric and transitive, since file lists are sorted with them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qelz/runtime/QelZCharSet.h"
#include "qelz/runtime/QelZKanji.h"
#include "qelz/runtime/QelZString.h"
#include "qely/QelYPathSpecBasicFunctions.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

int Sign(int v) { return (v > 0) - (v < 0); }

// A heap block of exactly the text and its terminator.
std::unique_ptr<char[]> Copy(const std::string& s) {
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    std::memcpy(p.get(), s.data(), s.size());
    p[s.size()] = 0;
    return p;
}

bool EndsWith(const char* s, const char* tail) {
    const size_t n = std::strlen(s), m = std::strlen(tail);
    return m <= n && std::memcmp(s + n - m, tail, m) == 0;
}

void OneText(const std::string& bytes) {
    auto text = Copy(bytes);
    const char* t = text.get();
    const size_t len = bytes.size();

    for (char c : {'/', '\\', 'a', '.'}) {
        const int first = QelZKanji::jstrfind(t, c), last = QelZKanji::jstrReverseFind(t, c);
        Check((first < 0) == (last < 0) && first <= last);
        if (first >= 0) Check(t[first] == c && t[last] == c && size_t(last) < len);
        const char pattern[3] = {c, 'x', 0};
        const int at = QelZKanji::jstrfind(t, pattern);
        if (at >= 0) Check(std::memcmp(t + at, pattern, 2) == 0);
    }
    for (int pos : {0, 1, 2, int(len) - 1, int(len)}) {
        Check(QelZKanji::iskkanji1(t, pos) <= 1 && QelZKanji::iskkanji2(t, pos) <= 1);
    }

    auto up = Copy(bytes);
    QelZKanji::jstrupr(up.get());
    auto low = Copy(bytes);
    QelZKanji::jstrlwr(low.get());
    Check(std::strlen(up.get()) == len && std::strlen(low.get()) == len);

    const char* base = QelZString::BaseName(t);
    Check(base >= t && base <= t + len);
    const QelZString noTrail = QelZString::RemoveLastBackSlash(t);
    const QelZString name = QelZString::GetFileName(t, 0);
    Check(EndsWith(noTrail, name));
    const QelZString stem = QelZString::GetFileName(t, 1);
    Check(std::strncmp(stem, name, std::strlen(stem)) == 0);
    const QelZString ext = QelZString::GetExtName(t, 1);
    Check(EndsWith(name, ext));
    const QelZString appended = QelZString::AppendLastBackSlash(t);
    Check(appended.GetLength() == int(len) || appended.GetLength() == int(len) + 1);

    QelZString removed(t);
    const int n = removed.Remove('\\');
    Check(removed.GetLength() + n == int(len));
    QelZString slash;
    QelYPathSpecBasicFunctions::MakeUpSlushPathString(&slash, t, 0);
    Check(slash.GetLength() == int(len));

    for (QelZCharSet cs : {kQelZCharSetUTF8, kQelZCharSetShiftJIS}) {
        Check(QelZString::BaseNameIn(t, cs) <= t + len);
        QelZString r(t);
        r.RemoveIn(0x835C, cs);
        QelYPathSpecBasicFunctions::MakeUpSlushPathStringIn(&slash, t, cs);
        Check(QelZKanji::jstricmpIn(t, t, cs) == 0);
        Check(QelZKanji::CompareCollectFilenameIn(t, t, cs) == 0);
    }
    Check(QelZKanji::jstricmp(t, up.get()) == 0 && QelZKanji::jstricmp(low.get(), t) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<std::string> texts;
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    while (texts.size() < 3) {
        const char* z = static_cast<const char*>(std::memchr(p, 0, size_t(end - p)));
        texts.emplace_back(p, z ? z : end);
        if (!z) break;
        p = z + 1;
    }
    for (const std::string& s : texts) OneText(s);
    while (texts.size() < 3) texts.emplace_back();

    std::unique_ptr<char[]> c[3] = {Copy(texts[0]), Copy(texts[1]), Copy(texts[2])};
    for (int (*cmp)(const char*, const char*) :
         {+[](const char* a, const char* b) { return QelZKanji::jstricmp(a, b); },
          +[](const char* a, const char* b) { return QelZKanji::CompareCollectFilename(a, b); }}) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const int ij = Sign(cmp(c[i].get(), c[j].get()));
                Check(ij == -Sign(cmp(c[j].get(), c[i].get())));
                for (int k = 0; k < 3; ++k) {
                    if (ij <= 0 && Sign(cmp(c[j].get(), c[k].get())) <= 0)
                        Check(cmp(c[i].get(), c[k].get()) <= 0);
                }
            }
    }
    return 0;
}
