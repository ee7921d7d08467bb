// Display texts of the model's Exif values: exposure time, F-number, bias, focal length,
// distance, ISO speed, flash, metering mode, exposure program, GPS position and altitude, the
// camera name and the user comment, and the fixed-width fields of rename patterns. The values
// come from the virtual getters, so a maker-note reader's values are shown the same way.
//
// The Japanese texts are kept as Shift-JIS bytes (the system's encoding for its own tables);
// they are converted where they are shown.
#include <cstring>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/runtime/QelZString.h"

namespace {

using TD = QelZTiffExifTypeDefine;
constexpr double kNoValue = -10000000000.0;

struct Words {
    const char* english;
    const char* japanese;
};

const char* Pick(const Words& w, uint8_t english) { return english ? w.english : w.japanese; }

const Words kUnknown = {"Unknown", "\x95\x73\x96\xBE"};  // 不明

QelZString Text(const char* s) { return QelZString(s); }

}  // namespace

const uint8_t QelZTiffExif::s_pCCODE_UNDEFINED[8] = {0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t QelZTiffExif::s_pCCODE_ASCII[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
const uint8_t QelZTiffExif::s_pCCODE_JIS[8] = {'J', 'I', 'S', 0, 0, 0, 0, 0};
const uint8_t QelZTiffExif::s_pCCODE_UNICODE[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};

// ---------------------------------------------------------------------------------------------
// Numbers

QelZString QelZTiffExif::Cnv_ExposureTime2String(const double& t, TD::_FT_MARUME_MODE) {
    QelZString s;
    if (t < 0.334)
        s.Format("1/%-5.0f", 1.0 / t);
    else if (t < 0.999)
        s.Format("1/%-3.1f  ", 1.0 / t);
    else if (t < 9.99)
        s.Format("%-3.1f sec", t);
    else
        s.Format("%-3.0f sec", t);
    return s;
}

QelZString QelZTiffExif::Cnv_FNumber2String(const double& f, TD::_FT_MARUME_MODE, int32_t style) {
    QelZString s;
    if (style == 0) {
        if (f < 1)
            s.Format("F%-4.2f", f);
        else if (f < 10)
            s.Format("F%-4.1f", f);
        else
            s.Format("F%-4.0f", f);
    } else if (style == 1) {
        if (f < 1)
            s.Format("F%0.2f", f);
        else if (f < 10)
            s.Format("F%0.1f", f);
        else
            s.Format("F%0.0f", f);
    }
    return s;
}

QelZString QelZTiffExif::Cnv_ExposureBiasValue2String(const double& ev, TD::_FT_MARUME_MODE) {
    QelZString s;
    if (ev == 0)
        s = " 0.0EV";
    else if (ev > 0)
        s.Format("+%3.1fEV", ev);
    else
        s.Format("-%3.1fEV", -ev);
    return s;
}

QelZString QelZTiffExif::GetStringExifExposureTime(TD::_FT_MARUME_MODE mode) const {
    const double t = GetExifExposureTime();
    return t > 0 ? Cnv_ExposureTime2String(t, mode) : QelZString();
}

QelZString QelZTiffExif::GetStringExif_ExposureTime(TD::_FT_MARUME_MODE mode) const {
    const double t = GetExif_ExposureTime();
    return t > 0 ? Cnv_ExposureTime2String(t, mode) : QelZString();
}

QelZString QelZTiffExif::GetStringExifShutterSpeedValue(TD::_FT_MARUME_MODE mode) const {
    const double tv = GetExifShutterSpeedValue();
    return tv != kNoValue ? Cnv_ExposureTime2String(Cnv_APEX2ExposureTime(tv), mode) : QelZString();
}

QelZString QelZTiffExif::GetStringExifFNumber(TD::_FT_MARUME_MODE mode, int32_t style) const {
    const double f = GetExifFNumber();
    return f > 0 ? Cnv_FNumber2String(f, mode, style) : QelZString();
}

QelZString QelZTiffExif::GetStringExif_FNumber(TD::_FT_MARUME_MODE mode, int32_t style) const {
    const double f = GetExif_FNumber();
    return f > 0 ? Cnv_FNumber2String(f, mode, style) : QelZString();
}

QelZString QelZTiffExif::GetStringExifApertureValue(TD::_FT_MARUME_MODE mode, int32_t style) const {
    const double av = GetExifApertureValue();
    return av != kNoValue ? Cnv_FNumber2String(Cnv_APEX2FNumber(av), mode, style) : QelZString();
}

QelZString QelZTiffExif::GetStringExifExposureBiasValue(TD::_FT_MARUME_MODE mode) const {
    const double ev = GetExifExposureBiasValue();
    return ev != kNoValue ? Cnv_ExposureBiasValue2String(ev, mode) : QelZString();
}

QelZString QelZTiffExif::GetStringExifFocalLength() const {
    const double f = GetExifFocalLength();
    QelZString s;
    if (!(f > 0)) return s;
    if (f < 10)
        s.Format("%-4.2fmm", f);
    else if (f < 100)
        s.Format("%-4.1fmm", f);
    else
        s.Format("%-4.0fmm", f);
    return s;
}

QelZString QelZTiffExif::GetStringExifSubjectDistance() const {
    const double d = GetExifSubjectDistance();
    QelZString s;
    if (d == kNoValue) return s;
    if (d < 10)
        s.Format("%4.2fm", d);
    else
        s.Format("%4.1fm", d);
    return s;
}

QelZString QelZTiffExif::GetStringExifISOSpeedRatings() const {
    const int32_t iso = GetExifISOSpeedRatings();
    QelZString s;
    if (iso > 0) s.Format("ISO%-4.0f", double(iso));
    return s;
}

// ---------------------------------------------------------------------------------------------
// Enumerated values

QelZString QelZTiffExif::GetStringExifFlash(uint8_t english) const {
    const int32_t v = GetExifFlash(nullptr, nullptr, nullptr);
    if (v == -1) return QelZString();
    static const Words kNotFire = {"Not fire", "\x94\xF1\x94\xAD\x8C\xF5"};  // 非発光
    static const Words kFire = {"Fire", "\x94\xAD\x8C\xF5"};                  // 発光
    // 発光(リターンなし)
    static const Words kNoReturn = {"Fire/No return",
                                    "\x94\xAD\x8C\xF5(\x83\x8A\x83\x5E\x81\x5B\x83\x93\x82\xC8\x82\xB5)"};
    // 発光(リターンあり)
    static const Words kReturn = {"Fire/Retern",
                                  "\x94\xAD\x8C\xF5(\x83\x8A\x83\x5E\x81\x5B\x83\x93\x82\xA0\x82\xE8)"};
    switch (v) {
        case 0: return Text(Pick(kNotFire, english));
        case 1: return Text(Pick(kFire, english));
        case 5: return Text(Pick(kNoReturn, english));
        case 7: return Text(Pick(kReturn, english));
        default: return Text(Pick(kUnknown, english));
    }
}

QelZString QelZTiffExif::GetStringExifMeteringMode(uint8_t english) const {
    const int32_t v = GetExifMeteringMode();
    if (v == -1) return QelZString();
    static const Words kModes[] = {
        {"Average", "\x95\xBD\x8B\xCF\x91\xAA\x8C\xF5"},                                  // 平均測光
        {"Center weighted average", "\x92\x86\x89\x9B\x8F\x64\x93\x5F\x95\xBD\x8B\xCF\x91\xAA\x8C\xF5"},  // 中央重点平均測光
        {"Spot", "\x83\x58\x83\x7C\x83\x62\x83\x67\x91\xAA\x8C\xF5"},                     // スポット測光
        {"Multi spot", "\x83\x7D\x83\x8B\x83\x60\x83\x58\x83\x7C\x83\x62\x83\x67\x91\xAA\x8C\xF5"},  // マルチスポット測光
        {"Pattern", "\x83\x70\x83\x5E\x81\x5B\x83\x93\x91\xAA\x8C\xF5"},                  // パターン測光
        {"Partial", "\x95\x94\x95\xAA\x91\xAA\x8C\xF5"},                                  // 部分測光
    };
    static const Words kOther = {"Other", "\x93\xC1\x8E\xEA\x91\xAA\x8C\xF5"};  // 特殊測光
    if (v >= 1 && v <= 6) return Text(Pick(kModes[v - 1], english));
    if (v == 255) return Text(Pick(kOther, english));
    return Text(Pick(kUnknown, english));
}

QelZString QelZTiffExif::GetStringExifExposureProgram(uint8_t english) const {
    const int32_t v = GetExifExposureProgram();
    if (v == -1) return QelZString();
    static const Words kPrograms[] = {
        kUnknown,
        {"Manual", "\x83\x7D\x83\x6A\x83\x85\x83\x41\x83\x8B"},  // マニュアル
        // ノーマルプログラム
        {"Normal program", "\x83\x6D\x81\x5B\x83\x7D\x83\x8B\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80"},
        {"Aperture program", "\x8D\x69\x82\xE8\x97\x44\x90\xE6"},  // 絞り優先
        // シャッター速度優先
        {"Shutter priority", "\x83\x56\x83\x83\x83\x62\x83\x5E\x81\x5B\x91\xAC\x93\x78\x97\x44\x90\xE6"},
        // 被写界深度優先プログラム
        {"Creative program",
         "\x94\xED\x8E\xCA\x8A\x45\x90\x5B\x93\x78\x97\x44\x90\xE6\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80"},
        // 高速シャッター優先プログラム
        {"Action program",
         "\x8D\x82\x91\xAC\x83\x56\x83\x83\x83\x62\x83\x5E\x81\x5B\x97\x44\x90\xE6\x83\x76\x83\x8D\x83\x4F"
         "\x83\x89\x83\x80"},
        // ポートレイトモード
        {"Portrait mode", "\x83\x7C\x81\x5B\x83\x67\x83\x8C\x83\x43\x83\x67\x83\x82\x81\x5B\x83\x68"},
        // 風景写真モード
        {"Landscape mode", "\x95\x97\x8C\x69\x8E\xCA\x90\x5E\x83\x82\x81\x5B\x83\x68"},
    };
    if (v >= 0 && v <= 8) return Text(Pick(kPrograms[v], english));
    return Text(Pick(kUnknown, english));
}

// ---------------------------------------------------------------------------------------------
// GPS

namespace {

// "%s %02.0lf°%02.0lf′%05.2lf″" with the Shift-JIS degree, minute and second signs.
const char kPositionFormat[] = "%s %02.0lf\x81\x8B%02.0lf\x81\x8C%05.2lf\x81\x8D";

QelZString Position(int32_t ref, int16_t status, double d, double m, double s, const Words words[2],
                    uint8_t english) {
    QelZString text;
    if ((ref != 0 && ref != 1) || status != 0) return text;
    text.Format(kPositionFormat, Pick(words[ref], english), d, m, s);
    return text;
}

}  // namespace

QelZString QelZTiffExif::GetStringGPSLatitude(uint8_t english) const {
    static const Words kWords[2] = {{"N.L.", "\x96\x6B\x88\xDC"},   // 北緯
                                    {"S.L.", "\x93\xEC\x88\xDC"}};  // 南緯
    const int32_t ref = GetGPSLatitudeRef();
    if (ref != 0 && ref != 1) return QelZString();
    double d = 0, m = 0, s = 0;
    const int16_t st = GetGPSLatitude(&d, &m, &s);
    return Position(ref, st, d, m, s, kWords, english);
}

QelZString QelZTiffExif::GetStringGPSLongitude(uint8_t english) const {
    static const Words kWords[2] = {{"E.L.", "\x93\x8C\x8C\x6F"},   // 東経
                                    {"W.L.", "\x90\xBC\x8C\x6F"}};  // 西経
    const int32_t ref = GetGPSLongitudeRef();
    if (ref != 0 && ref != 1) return QelZString();
    double d = 0, m = 0, s = 0;
    const int16_t st = GetGPSLongitude(&d, &m, &s);
    return Position(ref, st, d, m, s, kWords, english);
}

QelZString QelZTiffExif::GetStringGPSAltitude(uint8_t english) const {
    QelZString text;
    // Only an altitude above sea level has a text.
    if (GetGPSAltitudeRef() != 0) return text;
    const double a = GetGPSAltitude();
    if (a == kNoValue) return text;
    if (english)
        text.Format("%8.2lfm above sea level", a);
    else
        text.Format("\x8A\x43\x94\xB2 %8.2lfm", a);  // 海抜
    return text;
}

QelZString QelZTiffExif::GetStringGPSVersionID() const {
    uint8_t v[4];
    QelZString text;
    if (GetGPSVerisonID(v) != 0) return text;
    text.Format("%c.%c.%c.%c", v[0] + '0', v[1] + '0', v[2] + '0', v[3] + '0');
    return text;
}

// ---------------------------------------------------------------------------------------------
// User comment

TD::_CCODE QelZTiffExif::GetStringExifUserComment(QelZString* text) const {
    QelZBuffer<uint8_t> bytes;
    if (GetExifUserComment(&bytes) != 0 || bytes.GetCount() < 8 || !bytes.GetData())
        return TD::_CCODE(-1);
    const uint8_t* p = bytes.GetData();
    TD::_CCODE code;
    if (std::memcmp(p, s_pCCODE_ASCII, 8) == 0)
        code = TD::CCODE_ASCII;
    else if (std::memcmp(p, s_pCCODE_JIS, 8) == 0)
        code = TD::CCODE_JIS;
    else if (std::memcmp(p, s_pCCODE_UNICODE, 8) == 0)
        code = TD::CCODE_UNICODE;
    else if (std::memcmp(p, s_pCCODE_UNDEFINED, 8) == 0)
        code = TD::CCODE_UNDEFINED;
    else
        return TD::_CCODE(-1);
    if (text) {
        if (bytes.GetCount() > 8)
            text->SetString(reinterpret_cast<const char*>(p + 8), bytes.GetCount() - 8);
        else
            text->Empty();
    }
    return code;
}

// ---------------------------------------------------------------------------------------------
// Fixed-width fields of rename patterns

QelZString QelZTiffExif::GetStringExifAP_AS(TD::_FT_MARUME_MODE mode) const {
    QelZString out;
    const QelZString f = GetStringExif_FNumber(mode, 0);
    if (f.IsEmpty()) {
        out = "      ";
    } else {
        out = f;
        out += ' ';
    }
    const QelZString t = GetStringExif_ExposureTime(mode);
    if (t.IsEmpty()) {
        out += "       ";
    } else {
        out += t;
        out += ' ';
    }
    return out;
}

QelZString QelZTiffExif::GetStringExifAP_EP(TD::_FT_MARUME_MODE mode) const {
    const int32_t program = GetExifExposureProgram();
    if (program == 1) return Text("Manual    ");
    static const char* const kCodes[9] = {"   ", "   ", "P  ", "Av ", "Tv ", "Cre", "Act", "Por", "Lan"};
    QelZString out(program >= 0 && program <= 8 ? kCodes[program] : "   ");
    const double bias = GetExifExposureBiasValue();
    if (bias != kNoValue && bias != 0 && bias >= -9.9 && bias <= 9.9)
        out += Cnv_ExposureBiasValue2String(bias, mode);
    else
        out += "       ";
    return out;
}

QelZString QelZTiffExif::GetStringExifAP_DT() const { return GetExif_DateTimeOriginal(); }

QelZString QelZTiffExif::GetStringExifAP_CN() const {
    QelZString make, model;
    GetMake(&make, 0);
    GetModel(&model, 0);
    if (make.IsEmpty()) return model;
    if (model.IsEmpty()) return make;
    if (make.GetLength() < model.GetLength() && QelZString::strpicmp(model, make, nullptr) == 0)
        return model;
    return make + " " + model;
}

QelZString QelZTiffExif::GetStringExifAP_FL() const { return GetStringExifFocalLength(); }

QelZString QelZTiffExif::GetStringExifAP_FS(uint8_t english) const {
    switch (GetExifFlash(nullptr, nullptr, nullptr)) {
        case -1: return Text("      ");
        case 0: return Text(english ? "Not fire" : "\x94\xF1\x94\xAD\x8C\xF5");  // 非発光
        case 1: return Text(english ? "Fire" : "\x94\xAD\x8C\xF5  ");           // 発光
        case 5: return Text(english ? "Fire/No return" : "\x94\xAD\x8C\xF5NG");  // 発光NG
        case 7: return Text(english ? "Fire/Return" : "\x94\xAD\x8C\xF5OK");     // 発光OK
        default: return Text(english ? "Unknown" : "\x95\x73\x96\xBE  ");       // 不明
    }
}

QelZString QelZTiffExif::GetStringExifAP_FS_ValueableString() const {
    switch (GetExifFlash(nullptr, nullptr, nullptr)) {
        case -1: return Text("      ");
        case 0: return Text("<@QMS_QELZ_EXIF_FLASH_OFF@>");
        case 1: return Text("<@QMS_QELZ_EXIF_FLASH_ON@>");
        case 5: return Text("<@QMS_QELZ_EXIF_FLASH_ON_NODETECT@>");
        case 7: return Text("<@QMS_QELZ_EXIF_FLASH_ON_DETECT@>");
        default: return Text("<@QMS_QELZ_EXIF_FLASH_UNKNOWN@>");
    }
}
