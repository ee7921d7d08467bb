#include "qelz/exif/PeerTools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace morvelin_peer {

bool HaveTool(const std::string& name) {
    std::string out;
    return Run("command -v " + ShellQuote(name), &out) == 0 && !out.empty();
}

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

int Run(const std::string& command, std::string* out, std::string* err) {
    std::string errFile;
    std::string cmd = command;
    if (err) {
        char name[] = "/tmp/morvelin-peer-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return -1;
        close(fd);
        errFile = name;
        cmd += " 2>" + ShellQuote(errFile);
    } else {
        cmd += " 2>/dev/null";
    }
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    out->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    const int status = pclose(p);
    if (err) {
        std::ifstream f(errFile, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        *err = ss.str();
        std::remove(errFile.c_str());
    }
    if (status < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// --- JSON ------------------------------------------------------------------------------------------

const JsonValue* JsonValue::Find(const std::string& key) const {
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

namespace {

class JsonParser {
public:
    explicit JsonParser(const std::string& t) : s(t) {}

    bool Document(JsonValue* v, std::string* error) {
        if (!Value(v) || (Ws(), i != s.size())) {
            if (error) *error = "JSON syntax error near offset " + std::to_string(i);
            return false;
        }
        return true;
    }

private:
    void Ws() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    bool Lit(const char* w) {
        const size_t n = std::char_traits<char>::length(w);
        if (s.compare(i, n, w) != 0) return false;
        i += n;
        return true;
    }
    static void Utf8(uint32_t c, std::string* o) {
        if (c < 0x80) {
            *o += char(c);
        } else if (c < 0x800) {
            *o += char(0xC0 | (c >> 6));
            *o += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o += char(0xE0 | (c >> 12));
            *o += char(0x80 | ((c >> 6) & 0x3F));
            *o += char(0x80 | (c & 0x3F));
        } else {
            *o += char(0xF0 | (c >> 18));
            *o += char(0x80 | ((c >> 12) & 0x3F));
            *o += char(0x80 | ((c >> 6) & 0x3F));
            *o += char(0x80 | (c & 0x3F));
        }
    }
    bool Hex4(uint32_t* c) {
        if (i + 4 > s.size()) return false;
        *c = uint32_t(std::stoul(s.substr(i, 4), nullptr, 16));
        i += 4;
        return true;
    }
    bool String(std::string* o) {
        if (s[i] != '"') return false;
        ++i;
        o->clear();
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c != '\\') {
                *o += c;
                continue;
            }
            if (i >= s.size()) return false;
            c = s[i++];
            switch (c) {
                case 'n': *o += '\n'; break;
                case 't': *o += '\t'; break;
                case 'r': *o += '\r'; break;
                case 'b': *o += '\b'; break;
                case 'f': *o += '\f'; break;
                case 'u': {
                    uint32_t cp;
                    if (!Hex4(&cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00 && s.compare(i, 2, "\\u") == 0) {
                        i += 2;
                        uint32_t lo;
                        if (!Hex4(&lo)) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    Utf8(cp, o);
                    break;
                }
                default: *o += c; break;
            }
        }
        if (i >= s.size()) return false;
        ++i;
        return true;
    }
    bool Value(JsonValue* v) {
        Ws();
        if (i >= s.size()) return false;
        const char c = s[i];
        if (c == '{') {
            v->kind = JsonValue::kObject;
            ++i;
            Ws();
            if (i < s.size() && s[i] == '}') return ++i, true;
            for (;;) {
                Ws();
                std::string key;
                if (i >= s.size() || !String(&key)) return false;
                Ws();
                if (i >= s.size() || s[i] != ':') return false;
                ++i;
                JsonValue m;
                if (!Value(&m)) return false;
                v->members.emplace_back(std::move(key), std::move(m));
                Ws();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == '}') return ++i, true;
                return false;
            }
        }
        if (c == '[') {
            v->kind = JsonValue::kArray;
            ++i;
            Ws();
            if (i < s.size() && s[i] == ']') return ++i, true;
            for (;;) {
                JsonValue m;
                if (!Value(&m)) return false;
                v->items.push_back(std::move(m));
                Ws();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == ']') return ++i, true;
                return false;
            }
        }
        if (c == '"') {
            v->kind = JsonValue::kString;
            return String(&v->text);
        }
        if (Lit("true")) return v->kind = JsonValue::kBool, v->boolean = true, true;
        if (Lit("false")) return v->kind = JsonValue::kBool, v->boolean = false, true;
        if (Lit("null")) return v->kind = JsonValue::kNull, true;
        const size_t start = i;
        while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' ||
                                s[i] == '+' || s[i] == '.' || s[i] == 'e' || s[i] == 'E'))
            ++i;
        if (i == start) return false;
        v->kind = JsonValue::kNumber;
        v->text = s.substr(start, i - start);
        v->number = std::strtod(v->text.c_str(), nullptr);
        return true;
    }

    const std::string& s;
    size_t i = 0;
};

}  // namespace

bool ParseJson(const std::string& text, JsonValue* out, std::string* error) {
    *out = JsonValue();
    return JsonParser(text).Document(out, error);
}

// --- exiftool --------------------------------------------------------------------------------------

bool RunExiftool(const std::string& path, std::vector<ExiftoolTag>* tags, std::string* error,
                 const std::string& extraArgs) {
    std::string out;
    const std::string extra = extraArgs.empty() ? "" : extraArgs + " ";
    const int rc = Run("exiftool -j -n -G1 -D -a -u " + extra + ShellQuote(path), &out);
    JsonValue doc;
    if (rc != 0 && out.empty()) {
        *error = "exiftool failed with status " + std::to_string(rc);
        return false;
    }
    if (!ParseJson(out, &doc, error)) return false;
    if (doc.kind != JsonValue::kArray || doc.items.size() != 1 ||
        doc.items[0].kind != JsonValue::kObject) {
        *error = "unexpected exiftool output";
        return false;
    }
    tags->clear();
    for (const auto& m : doc.items[0].members) {
        const size_t colon = m.first.find(':');
        if (colon == std::string::npos || m.second.kind != JsonValue::kObject) continue;
        ExiftoolTag t;
        t.group = m.first.substr(0, colon);
        t.name = m.first.substr(colon + 1);
        if (const JsonValue* id = m.second.Find("id"))
            if (id->kind == JsonValue::kNumber) t.id = int32_t(id->number);
        if (const JsonValue* val = m.second.Find("val")) t.value = *val;
        tags->push_back(std::move(t));
    }
    return true;
}

bool RunExiftoolJson(const std::string& args, const std::vector<std::string>& paths,
                     std::map<std::string, JsonValue>* byFile, std::string* error) {
    std::string cmd = "exiftool -j " + args;
    for (const auto& p : paths) cmd += " " + ShellQuote(p);
    std::string out;
    const int rc = Run(cmd, &out);
    if (rc != 0 && out.empty()) {
        *error = "exiftool failed with status " + std::to_string(rc);
        return false;
    }
    JsonValue doc;
    if (!ParseJson(out, &doc, error)) return false;
    if (doc.kind != JsonValue::kArray) {
        *error = "unexpected exiftool output";
        return false;
    }
    byFile->clear();
    for (auto& item : doc.items) {
        const JsonValue* src = item.Find("SourceFile");
        if (src && src->kind == JsonValue::kString) (*byFile)[src->text] = item;
    }
    return true;
}

std::string BinaryValue(const JsonValue& v) {
    if (v.kind != JsonValue::kString) return v.text;
    if (v.text.compare(0, 7, "base64:") != 0) return v.text;
    static const std::string digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 7; i < v.text.size(); ++i) {
        const size_t d = digits.find(v.text[i]);
        if (d == std::string::npos) continue;  // padding and line breaks
        acc = (acc << 6) | uint32_t(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// --- tiffdump -------------------------------------------------------------------------------------

const TiffdumpEntry* TiffdumpDirectory::Find(uint16_t id) const {
    for (const auto& e : entries)
        if (e.id == id) return &e;
    return nullptr;
}

namespace {

void ParseNumbers(const std::string& v, std::vector<double>* out, bool* cut) {
    std::istringstream in(v);
    std::string tok;
    while (in >> tok) {
        if (tok == "...") {
            *cut = true;
            break;
        }
        if (tok == "Nan" || tok == "nan" || tok == "Inf" || tok == "-Inf" || tok == "inf") {
            out->push_back(std::nan(""));
            // tiffdump adds the fraction, "(n/d)", behind a value it cannot divide.
            const std::streampos at = in.tellg();
            std::string frac;
            if (in >> frac && frac.front() != '(') in.seekg(at);
            continue;
        }
        if (tok.front() == '(') continue;
        out->push_back(std::strtod(tok.c_str(), nullptr));  // handles 0x.. hex as well
    }
}

// The head of an entry line: "Name (id) TYPE (t) count<" or "id (0xhex) TYPE (t) count<". The
// name may hold blanks, so the line is read from the type backwards: the last " (t) count<"
// in front of the first '<' that follows a count.
bool ParseEntryHead(const std::string& line, TiffdumpEntry* e, size_t* valuesAt) {
    for (size_t lt = line.find('<'); lt != std::string::npos; lt = line.find('<', lt + 1)) {
        // count: digits right before '<'
        size_t c = lt;
        while (c > 0 && std::isdigit(static_cast<unsigned char>(line[c - 1]))) --c;
        if (c == lt || c < 2 || line[c - 1] != ' ' || line[c - 2] != ')') continue;
        const size_t open = line.rfind('(', c - 2);
        if (open == std::string::npos || open < 2 || line[open - 1] != ' ') continue;
        const std::string typeNumber = line.substr(open + 1, c - 2 - open - 1);
        const size_t nameEnd = open - 1;
        const size_t typeStart = line.rfind(' ', nameEnd - 1);
        if (typeStart == std::string::npos || typeStart < 2 || line[typeStart - 1] != ')') continue;
        const size_t idOpen = line.rfind('(', typeStart - 1);
        if (idOpen == std::string::npos || idOpen < 1) continue;
        const std::string inParens = line.substr(idOpen + 1, typeStart - 1 - idOpen - 1);
        std::string id;
        if (inParens.compare(0, 2, "0x") == 0)
            id = line.substr(0, idOpen - 1);  // an unknown tag: its number stands first
        else
            id = inParens;
        if (id.empty() || typeNumber.empty() ||
            !std::all_of(id.begin(), id.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }) ||
            !std::all_of(typeNumber.begin(), typeNumber.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
            return false;
        e->id = uint16_t(std::stoul(id));
        e->type = uint16_t(std::stoul(typeNumber));
        e->count = std::stoull(line.substr(c, lt - c));
        *valuesAt = lt + 1;
        return true;
    }
    return false;
}

}  // namespace

bool RunTiffdump(const std::string& path, int64_t offset, TiffdumpFile* out, std::string* error) {
    std::string text;
    std::string cmd = "tiffdump -m 100000000 ";
    if (offset >= 0) cmd += "-o " + std::to_string(offset) + " ";
    const int rc = Run(cmd + ShellQuote(path), &text);
    if (rc != 0 && text.empty()) {
        *error = "tiffdump failed with status " + std::to_string(rc);
        return false;
    }
    *out = TiffdumpFile();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long a = 0, b = 0;
        char order[16] = {0};
        if (std::sscanf(line.c_str(), "Magic: 0x%llx <%15[^>]> Version: 0x%llx", &a, order, &b) ==
            3) {
            out->bigEndian = a == 0x4d4d;
            out->version = uint32_t(b);
            continue;
        }
        if (line.compare(0, 10, "Directory ") == 0) {
            const size_t at = line.find(": offset ");
            if (at == std::string::npos) continue;
            unsigned long long hex = 0;
            if (std::sscanf(line.c_str() + at, ": offset %llu (0x%llx) next %llu", &a, &hex, &b) != 3)
                continue;
            TiffdumpDirectory d;
            d.offset = int64_t(a);
            d.next = int64_t(b);
            out->directories.push_back(std::move(d));
            continue;
        }
        if (out->directories.empty()) continue;
        TiffdumpEntry e;
        size_t valuesAt = 0;
        if (!ParseEntryHead(line, &e, &valuesAt)) continue;
        std::string values = line.substr(valuesAt);
        if (!values.empty() && values.back() == '>') values.pop_back();
        if (e.type == 2)
            e.text = values;
        else
            ParseNumbers(values, &e.numbers, &e.cut);
        out->directories.back().entries.push_back(std::move(e));
    }
    if (out->directories.empty()) {
        *error = "tiffdump printed no directory";
        return false;
    }
    return true;
}

std::string EscapeLikeTiffdump(const std::string& bytes) {
    std::string o;
    char oct[8];
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            o += char(c);
            continue;
        }
        switch (c) {
            case '\t': o += "\\t"; break;
            case '\b': o += "\\b"; break;
            case '\r': o += "\\r"; break;
            case '\n': o += "\\n"; break;
            case '\v': o += "\\v"; break;
            case 0: o += "\\0"; break;
            default:
                std::snprintf(oct, sizeof oct, "\\%03o", c);
                o += oct;
        }
    }
    return o;
}

int RunTiffinfo(const std::string& path, std::string* stderrText) {
    std::string out;
    return Run("tiffinfo " + ShellQuote(path), &out, stderrText);
}

// --- sample files --------------------------------------------------------------------------------

std::vector<std::string> SampleFiles(const std::vector<std::string>& exts) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(morvelin_test::SamplesDir(), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string ext = it->path().extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (exts.empty()) {
            if (ext == "md" || ext == "txt") continue;
        } else if (std::find(exts.begin(), exts.end(), ext) == exts.end()) {
            continue;
        }
        files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> SampleFilesByContent(size_t n, bool (*accept)(const std::string& head)) {
    std::vector<std::string> out;
    for (const std::string& path : SampleFiles({})) {
        std::ifstream f(path, std::ios::binary);
        std::string head(n, '\0');
        f.read(&head[0], std::streamsize(n));
        head.resize(size_t(f.gcount()));
        if (accept(head)) out.push_back(path);
    }
    return out;
}

}  // namespace morvelin_peer
