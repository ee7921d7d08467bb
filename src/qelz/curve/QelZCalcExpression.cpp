#include "qelz/curve/QelZCalcExpression.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr int32_t kStackStep = 200;
constexpr int32_t kRowOpen = 0;
constexpr int32_t kFirstOperatorRow = 2;

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Truncation toward zero into 32 bits; values outside the signed range (and NaN) give
// -2147483648.
int32_t Trunc32(double v) noexcept {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return int32_t(v);
}

}  // namespace

const QelZCnvPostfix::OperatorRow QelZCnvPostfix::m_operator[] = {
    {'(', 1, -1}, {')', 1, -1}, {'=', 3, 1},  {'|', 4, -1}, {'&', 6, -1}, {'<', 7, -1}, {'>', 7, -1},
    {'+', 8, -1}, {'-', 8, -1}, {'*', 9, -1}, {'/', 9, -1}, {'%', 9, -1}, {'^', 10, -1}, {'!', 10, 0},
    {'~', 10, 0}, {'+', 10, 0}, {'-', 10, 0}, {'*', 10, 0}, {'&', 10, 0}, {0, 0, 0},
};

QelZTermElement::~QelZTermElement() = default;

QelZCnvPostfix::QelZCnvPostfix()
    : m_Token{kTokenNone, 0, 0.0, 0}, m_nPos(0), m_nStackCapacity(0), m_nStackCount(0), m_nInputLength(0) {}

QelZCnvPostfix::~QelZCnvPostfix() { DeleteStack(); }

bool QelZCnvPostfix::CheckExpression(const QelZString& text) {
    const char* p = text;
    int64_t depth = 0;
    for (; p && *p; ++p) {
        if (*p == '(') ++depth;
        if (*p == ')') --depth;
    }
    return depth == 0;
}

void QelZCnvPostfix::ExcludeSpace(QelZString& text) {
    const char* p = text;
    if (!p || !std::strchr(p, ' ')) return;
    std::string kept;
    for (; *p; ++p)
        if (*p != ' ') kept.push_back(*p);
    text = kept.c_str();
}

QelZCnvPostfix::tagTOKEN QelZCnvPostfix::GetToken() {
    if (m_Token.kind != kTokenNone) {
        const tagTOKEN held = m_Token;
        m_Token.kind = kTokenNone;
        return held;
    }
    const char* text = m_Input;
    while (m_nPos < m_nInputLength) {
        const char c = text[m_nPos++];
        if (IsDigit(c)) {
            const int32_t start = m_nPos - 1;
            while (m_nPos < m_nInputLength && (IsDigit(text[m_nPos]) || text[m_nPos] == '.')) ++m_nPos;
            // The decimal value of the run's leading number ("1.2.3" reads 1.2), whatever the
            // locale says.
            double value = 0.0;
            const std::from_chars_result r =
                std::from_chars(text + start, text + m_nPos, value, std::chars_format::fixed);
            if (r.ec == std::errc::result_out_of_range) value = HUGE_VAL;
            return tagTOKEN{kTokenNumber, c, value, 0};
        }
        if (c == '(') return tagTOKEN{kTokenOpen, c, 0.0, 0};
        if (c == ')') return tagTOKEN{kTokenClose, c, 0.0, 1};
        if (c == '\n') return tagTOKEN{kTokenEndExpr, c, 0.0, 0};
        for (int32_t row = kFirstOperatorRow; m_operator[row].character != 0; ++row)
            if (m_operator[row].character == c) return tagTOKEN{kTokenOperator, c, 0.0, row};
        // Anything else is skipped.
    }
    if (m_nPos == m_nInputLength) {
        ++m_nPos;
        return tagTOKEN{kTokenEndExpr, 0, 0.0, 0};
    }
    return tagTOKEN{kTokenEnd, 0, 0.0, 0};
}

bool QelZCnvPostfix::UngetToken(tagTOKEN token) {
    if (m_Token.kind != kTokenNone) return false;
    m_Token = token;
    return true;
}

bool QelZCnvPostfix::SenseToken(tagTOKEN* token) {
    const tagTOKEN t = GetToken();
    m_Token = t;
    if (token) *token = t;
    return true;
}

int32_t QelZCnvPostfix::GetUnaryOperator(int32_t character) {
    for (int32_t row = 0; m_operator[row].character != 0; ++row)
        if (m_operator[row].character == character && m_operator[row].associativity == 0) return row;
    return -1;
}

void QelZCnvPostfix::InitStack() { CreateStack(kStackStep); }

bool QelZCnvPostfix::CreateStack(int32_t capacity) {
    DeleteStack();
    if (capacity < 1) return false;
    m_pStack.reset(new (std::nothrow) int32_t[size_t(capacity)]);
    if (!m_pStack) return false;
    m_nStackCapacity = capacity;
    return true;
}

void QelZCnvPostfix::DeleteStack() {
    m_pStack.reset();
    m_nStackCapacity = 0;
    m_nStackCount = 0;
}

int32_t QelZCnvPostfix::PushStack(int32_t row) {
    if (m_nStackCount >= m_nStackCapacity) {
        if (m_nStackCapacity > INT32_MAX - kStackStep) return -1;
        const int32_t capacity = m_nStackCapacity + kStackStep;
        std::unique_ptr<int32_t[]> grown(new (std::nothrow) int32_t[size_t(capacity)]);
        if (!grown) return -1;
        if (m_nStackCount > 0) std::memcpy(grown.get(), m_pStack.get(), sizeof(int32_t) * size_t(m_nStackCount));
        m_pStack = std::move(grown);
        m_nStackCapacity = capacity;
    }
    m_pStack[m_nStackCount++] = row;
    return m_nStackCount;
}

bool QelZCnvPostfix::PopStack(int32_t* row) {
    if (m_nStackCount <= 0) return false;
    --m_nStackCount;
    if (row) *row = m_pStack[m_nStackCount];
    return true;
}

bool QelZCnvPostfix::SenseStack(int32_t* row) const {
    if (m_nStackCount <= 0) return false;
    if (row) *row = m_pStack[m_nStackCount - 1];
    return true;
}

void QelZCnvPostfix::OutputOperator(int32_t row) {
    const char c = m_operator[row].character;
    m_Postfix += c;
    m_Terms.InsBottom(QelZTermElement(c, 0.0));
    if (m_operator[row].associativity == 0) {
        m_Postfix += '_';
        m_Terms.InsBottom(QelZTermElement('_', 0.0));
    }
}

bool QelZCnvPostfix::ParseOp(int32_t row) {
    for (;;) {
        int32_t top;
        if (!SenseStack(&top)) return false;
        const OperatorRow& t = m_operator[top];
        const OperatorRow& r = m_operator[row];
        if (t.precedence < r.precedence || (t.precedence == r.precedence && t.associativity != -1))
            return PushStack(row) > 0;
        OutputOperator(top);
        PopStack(nullptr);
    }
}

bool QelZCnvPostfix::Parse(tagTOKEN token) {
    switch (token.kind) {
        case kTokenNumber: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g ", token.value);
            m_Postfix += buf;
            m_Terms.InsBottom(QelZTermElement('V', token.value));
            return true;
        }
        case kTokenOperator:
            return ParseOp(token.extra);
        case kTokenOpen:
            return PushStack(kRowOpen) > 0;
        case kTokenClose: {
            int32_t row;
            while (PopStack(&row)) {
                if (row == kRowOpen) return true;
                OutputOperator(row);
            }
            return false;
        }
        default:
            return false;
    }
}

bool QelZCnvPostfix::ConvertString(const QelZString& text) {
    m_Input = text;
    m_nPos = 0;
    m_Token.kind = kTokenNone;
    if (!CheckExpression(m_Input)) return false;
    ExcludeSpace(m_Input);
    m_nInputLength = m_Input.GetLength();
    m_Postfix.Empty();
    m_Terms.DelAll();
    InitStack();
    if (PushStack(kRowOpen) <= 0) return false;
    int32_t previous = 0;
    for (;;) {
        tagTOKEN token = GetToken();
        switch (token.kind) {
            case kTokenEnd:
                return true;
            case kTokenEndExpr:
                if (!Parse(tagTOKEN{kTokenClose, ')', 0.0, 1})) return false;
                InitStack();
                if (PushStack(kRowOpen) <= 0) return false;
                previous = 0;
                continue;
            case kTokenOperator:
                if (previous == 0 || previous == kTokenOperator) {
                    token.extra = GetUnaryOperator(token.character);
                    if (token.extra < 0) return false;
                }
                break;
            case kTokenNumber:
                if (previous == kTokenNumber) return false;
                break;
            default:
                break;
        }
        if (!Parse(token)) return false;
        if (token.kind != kTokenOpen && token.kind != kTokenClose) previous = token.kind;
    }
}

bool QelZCalcExpression::Push(const QelZTermElement& term) {
    m_Stack.InsTop(term);
    return true;
}

bool QelZCalcExpression::Pop(QelZTermElement& term) {
    const QelZTermElement* top = m_Stack.Get(0);
    if (!top) return false;
    term = *top;
    m_Stack.DelTop();
    return true;
}

bool QelZCalcExpression::CalcOperationList(QelZListTemplate<QelZTermElement>& terms, double& result) {
    result = 0.0;
    m_Stack.DelAll();
    const int32_t n = terms.GetNum();
    for (int32_t i = 0; i < n; ++i) {
        const QelZTermElement term = *terms.Get(i);
        const int32_t kind = term.m_nKind;
        if (kind == 'V') {
            Push(term);
            continue;
        }
        if (kind == '!' || kind == '~') {
            QelZTermElement x;
            if (!Pop(x)) continue;
            double v;
            if (kind == '!') {
                v = x.m_Value == 0.0 ? 1.0 : 0.0;
            } else {
                // Limited to 0 ... 4294967295 before the complement (not a number counts as 0).
                const double t = std::trunc(x.m_Value);
                const double u = t > 4294967295.0 ? 4294967295.0 : (t > 0.0 ? t : 0.0);
                v = 4294967295.0 - u;
            }
            Push(QelZTermElement(0, v));
            continue;
        }
        if (kind == '_' || std::strchr("+-*/%^&|<>=", kind) == nullptr || kind == 0) continue;

        double left = 0.0, right = 0.0;
        const QelZTermElement* next = (i + 1 < n) ? terms.Get(i + 1) : nullptr;
        QelZTermElement x;
        if (next && next->m_nKind == '_') {
            if (!Pop(x)) return false;
            right = x.m_Value;
        } else {
            if (!Pop(x)) return false;
            right = x.m_Value;
            if (Pop(x)) {
                left = x.m_Value;
            } else if (i == n - 1) {
                return false;
            }
        }
        double v = 0.0;
        switch (kind) {
            case '+': v = left + right; break;
            case '-': v = left - right; break;
            case '*': v = left * right; break;
            case '/':
                if (right == 0.0) return false;
                v = left / right;
                break;
            case '%': {
                const int32_t a = Trunc32(left), b = Trunc32(right);
                // Also refuses -2147483648 % -1, which has no 32-bit result.
                if (right == 0.0 || b == 0 || (a == INT32_MIN && b == -1)) return false;
                v = double(a % b);
                break;
            }
            case '^': v = std::pow(left, right); break;
            case '&': v = double(Trunc32(left) & Trunc32(right)); break;
            case '|': v = double(Trunc32(left) | Trunc32(right)); break;
            case '<': v = left < right ? 1.0 : 0.0; break;
            case '>': v = left > right ? 1.0 : 0.0; break;
            case '=': v = left == right ? 1.0 : 0.0; break;
            default: break;
        }
        Push(QelZTermElement(0, v));
    }
    QelZTermElement top;
    if (!Pop(top)) return false;
    result = top.m_Value;
    return true;
}

bool QelZCalcExpression::Calc(const QelZString& text, double& result) {
    if (!ConvertString(text)) return false;
    QelZListTemplate<QelZTermElement> terms(m_Terms);
    return CalcOperationList(terms, result);
}
