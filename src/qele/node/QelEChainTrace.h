// The chain trace: one line per node, "ClassName:<name> ClassID:<type> this=<address>\n". A node
// appends its own line after its source's, so asking the last node lists the chain from its
// first source down.
#pragma once

#include <string>

#include "qele/node/QelEImageTypeDefine.h"

class QelZString;

class QelEChainTrace {
public:
    // The line of a node of the type at the address: appended to text, or, with a null text,
    // written as one entry of the in-memory trace. The address is printed as a pointer.
    static void TraceNode(QelEImageTypeDefine::_OBJECT_TYPE type, const void* address, QelZString* text);
    // The line itself, the class name's Shift-JIS note converted to UTF-8 when toUtf8.
    static std::string FormatLine(QelEImageTypeDefine::_OBJECT_TYPE type, const void* address, bool toUtf8);
    // A class name with its Shift-JIS note in UTF-8 ("未実装"); other bytes unchanged.
    static std::string ClassNameToUtf8(const char* name);
};
