#include "qele/node/QelEChainTrace.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "qele/node/QelEImageBasicFunctions.h"
#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZString.h"

std::string QelEChainTrace::ClassNameToUtf8(const char* name) {
    std::string out;
    if (!name) return out;
    // The only non-ASCII characters of the class-name table: the three of "not implemented".
    static const struct {
        unsigned char sjis[2];
        const char* utf8;
    } kMap[] = {{{0x96, 0xA2}, "\xE6\x9C\xAA"}, {{0x8E, 0xC0}, "\xE5\xAE\x9F"}, {{0x91, 0x95}, "\xE8\xA3\x85"}};
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        bool mapped = false;
        if (*p >= 0x80 && p[1]) {
            for (const auto& m : kMap)
                if (p[0] == m.sjis[0] && p[1] == m.sjis[1]) {
                    out += m.utf8;
                    ++p;
                    mapped = true;
                    break;
                }
        }
        if (!mapped) out += char(*p);
    }
    return out;
}

std::string QelEChainTrace::FormatLine(QelEImageTypeDefine::_OBJECT_TYPE type, const void* address, bool toUtf8) {
    const char* name = QelEImageBasicFunctions::GetClassNameString(type);
    std::string line = "ClassName:";
    line += name ? (toUtf8 ? ClassNameToUtf8(name) : std::string(name)) : std::string("Unknown");
    char tail[64];
    std::snprintf(tail, sizeof(tail), " ClassID:%d this=%p\n", int(type), address);
    line += tail;
    return line;
}

void QelEChainTrace::TraceNode(QelEImageTypeDefine::_OBJECT_TYPE type, const void* address, QelZString* text) {
    if (text) {
        *text += FormatLine(type, address, false).c_str();
        return;
    }
    QelZDebug::TraceR("%s", FormatLine(type, address, true).c_str());
}
