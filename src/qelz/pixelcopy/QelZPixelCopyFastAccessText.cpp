// The text form of a fast-access table, the last section of an uncompressed parameter file:
//   header   "B" (whole table) or "B,1" (delta), B the block count
//   per block, row-major: "n" and n element lines "x,y,nn sx,sy,w ..." ("%04d,%04d,%02d" then
//            " %04d,%04d,%04d" per source), or "1,column,row" for a block without elements.
// The reader takes LF, CR LF, CR and 26 as line ends; a text that stops early is read without
// error, with what it holds.
#include <cstdio>
#include <string>
#include <cstring>
#include <vector>

#include "qelz/io/QelZStorage.h"
#include "qelz/pixelcopy/QelZPixelCopyFastAccess.h"
#include "qelz/pixelcopy/QelZPixelCopyPacked.h"
#include "qelz/runtime/QelZProgress.h"

using namespace qelzpixelcopy;
using FastAccess = QelZPixelCopyMgr::QelZPixelCopyFastAccess;

namespace {

int16_t WriteText(QelZStorage* storage, const std::string& s) {
    int32_t count = int32_t(s.size());
    const int16_t st = storage->Write(s.data(), count);
    if (st != 0) return st;
    return count == int32_t(s.size()) ? 0 : QelZStorage::kErrWrite;
}

void AppendF(std::string& s, const char* format, int32_t a, int32_t b, int32_t c) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, format, a, b, c);
    if (n > 0) s.append(buf, size_t(n));
}

// One element line of a packed record.
std::string RecordLine(const uint8_t* r) {
    std::string s;
    const int32_t n = RecordSources(r);
    AppendF(s, "%04d,%04d,%02d", Get16(r), Get16(r + 2), n);
    for (int32_t k = 0; k < n; ++k)
        AppendF(s, " %04d,%04d,%04d", Get16(r + 6 + 6 * k), Get16(r + 8 + 6 * k), Get16(r + 10 + 6 * k));
    s += '\n';
    return s;
}

bool IsLineEnd(uint8_t b) noexcept { return b == 10 || b == 13 || b == 26; }

// Splits a line into its numbers. False when a number leaves the signed 32-bit range.
bool SplitNumbers(const uint8_t* p, size_t n, std::vector<int32_t>& out) {
    out.clear();
    int64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == ' ' || p[i] == ',') {
            out.push_back(int32_t(v));
            v = 0;
            continue;
        }
        // Any other byte counts as a digit, as the format has always been read.
        v = v * 10 + (int32_t(p[i]) - 48);
        if (v > INT32_MAX || v < INT32_MIN) return false;
        if (i + 1 == n) out.push_back(int32_t(v));
    }
    return true;
}

bool IsCoordinate(int32_t v) noexcept { return v >= 0 && v <= 32767; }
bool IsWeight(int32_t v) noexcept { return v >= -32768 && v <= 32767; }

}  // namespace

int16_t FastAccess::Export(QelZStorage* storage, QelZProgress* progress) const {
    if (!storage || (!m_bDelta && m_nBlockCount < 1)) return -1;
    std::string line;
    AppendF(line, m_bDelta ? "%d,1\n" : "%d\n", m_nBlockCount, 0, 0);
    int16_t st = WriteText(storage, line);
    if (st != 0 || m_nBlockCount == 0) return st;
    for (int32_t r = 0; r < m_nRows; ++r) {
        for (int32_t c = 0; c < m_nColumns; ++c) {
            if (progress && progress->IsCancel()) return 1;
            const uint8_t* h = GetPixelCopyDataPtr(c, r);
            if (!h) continue;
            line.clear();
            if (BlockSize(h) > kHeaderBytes) {
                AppendF(line, "%d\n", BlockCount(h), 0, 0);
                if ((st = WriteText(storage, line)) != 0) return st;
                RecordWalker walk(h);
                while (const uint8_t* rec = walk.Next())
                    if ((st = WriteText(storage, RecordLine(rec))) != 0) return st;
            } else {
                AppendF(line, "1,%d,%d\n", c, r, 0);
                if ((st = WriteText(storage, line)) != 0) return st;
            }
        }
    }
    return 0;
}

int16_t FastAccess::Export(QelZStorage* storage, const QelZListTemplate<QelZPixelCopyInterface>* list) {
    if (!storage || !list || list->GetNum() < 1) return -1;
    std::string line;
    AppendF(line, "%d\n", list->GetNum(), 0, 0);
    int16_t st = WriteText(storage, line);
    for (int32_t i = 0; st == 0 && i < list->GetNum(); ++i) {
        const QelZPixelCopyInterface* item = list->Get(i);
        if (!item) return -1;
        line.clear();
        if (item->entries && !item->entries->empty()) {
            AppendF(line, "%d\n", int32_t(item->entries->size()), 0, 0);
            for (const auto& e : *item->entries) {
                const int32_t n = e.sources ? e.sources->GetNum() : 0;
                AppendF(line, "%04d,%04d,%02d", e.x, e.y, n);
                for (int32_t k = 0; k < n; ++k) {
                    QelZPixelCopyElm::_QELZPIXELCOPY_SOURCE s;
                    if (e.sources->GetAt(k, &s)) AppendF(line, " %04d,%04d,%04d", s.x, s.y, s.weight);
                }
                line += '\n';
            }
        } else {
            AppendF(line, "1,%d,%d\n", item->x / kBlockWidth, item->y / kBlockHeight, 0);
        }
        st = WriteText(storage, line);
    }
    return st;
}

int16_t FastAccess::Import(QelZStorage* storage, QelZPixelCopyElmList& list, uint8_t& valid, uint8_t& deltaFlag) {
    valid = 1;
    deltaFlag = 0;
    if (!storage) return -1;
    // The window starts at 1024 bytes and grows only while one line does not fit, so that any
    // line is read whole; consumed bytes are dropped before each refill.
    std::vector<uint8_t> window;
    size_t end = 0, pos = 0;
    bool exhausted = false;
    auto refill = [&]() -> bool {
        if (exhausted) return false;
        if (pos > 0) {
            std::memmove(window.data(), window.data() + pos, end - pos);
            end -= pos;
            pos = 0;
        }
        if (window.size() - end < 1024) window.resize(end + 1024);
        int32_t count = int32_t(window.size() - end);
        storage->Read(window.data() + end, count);
        if (count <= 0) {
            exhausted = true;
            return false;
        }
        end += size_t(count);
        return true;
    };
    auto malformed = [&]() -> int16_t {
        valid = 0;
        return -1;
    };

    enum { kHeader, kBlock, kElement } state = kHeader;
    int64_t blocksLeft = 0, elementsLeft = 0;
    std::vector<int32_t> numbers;
    for (;;) {
        // Line ends between lines are skipped: empty lines do not exist.
        for (;;) {
            while (pos < end && IsLineEnd(window[pos])) ++pos;
            if (pos < end || !refill()) break;
        }
        if (pos >= end) return 0;
        size_t lineEnd = pos;
        for (;;) {
            while (lineEnd < end && !IsLineEnd(window[lineEnd])) ++lineEnd;
            if (lineEnd < end) break;
            const size_t offset = lineEnd - pos;
            if (!refill()) break;
            lineEnd = pos + offset;
        }
        // A last line without a line end counts as a line without numbers.
        const bool complete = lineEnd < end;
        if (!complete || !SplitNumbers(window.data() + pos, lineEnd - pos, numbers)) return malformed();
        pos = lineEnd + 1;
        const size_t count = numbers.size();

        switch (state) {
        case kHeader:
            if (count == 1) {
                blocksLeft = numbers[0];
                deltaFlag = 0;
            } else if (count == 2) {
                blocksLeft = numbers[0];
                deltaFlag = numbers[1] != 0;
            } else {
                return malformed();
            }
            state = kBlock;
            break;
        case kBlock:
            if (blocksLeft <= 0) return malformed();
            --blocksLeft;
            if (count == 1) {
                elementsLeft = numbers[0];
                state = kElement;
            } else if (count == 3) {
                const int64_t x = int64_t(numbers[1]) * kBlockWidth, y = int64_t(numbers[2]) * kBlockHeight;
                if (x < 0 || y < 0 || x > 32767 || y > 32767) return malformed();
                list.InsBottom(QelZPixelCopyElm(QelZPoint(int32_t(x), int32_t(y))));
            } else {
                return malformed();
            }
            break;
        case kElement: {
            if (elementsLeft <= 0 || count < 3) return malformed();
            --elementsLeft;
            const int32_t n = numbers[2];
            if (n < 0 || count != 3 + 3 * size_t(n)) return malformed();
            if (!IsCoordinate(numbers[0]) || !IsCoordinate(numbers[1])) return malformed();
            QelZPixelCopyElm e(QelZPoint(numbers[0], numbers[1]));
            for (int32_t k = 0; k < n; ++k) {
                const int32_t sx = numbers[3 + 3 * size_t(k)], sy = numbers[4 + 3 * size_t(k)];
                const int32_t w = numbers[5 + 3 * size_t(k)];
                if (!IsCoordinate(sx) || !IsCoordinate(sy) || !IsWeight(w)) return malformed();
                e.AddSrcElm({sx, sy, int16_t(w)});
            }
            list.InsBottom(e);
            if (elementsLeft == 0) state = kBlock;
            break;
        }
        }
    }
}

int16_t FastAccess::Import(QelZStorage* storage, int32_t factor, QelZProgress* progress) {
    if (!storage) return -1;
    QelZPixelCopyElmList list;
    uint8_t valid = 0, delta = 0;
    const int16_t st = Import(storage, list, valid, delta);
    if (st != 0 || !valid) return st != 0 ? st : -1;
    return Import(list, factor, progress, delta);
}
