// The arithmetic expression evaluator of numeric fields: QelZCnvPostfix splits a text into
// tokens and converts it from infix to postfix order (shunting-yard over an operator table with
// precedence, associativity and prefix rows); QelZCalcExpression evaluates the postfix terms.
//
// Numbers start with a digit and run over digits and periods ("1.2.3" reads 1.2, ".5" reads 5;
// no exponents), parsed independently of the locale. Spaces are removed first; other characters
// that are neither digits, parentheses nor operators are skipped. A line feed ends an expression;
// several expressions convert into one term list and the last result wins. Powers associate to
// the left (2^3^2 = 64). Failures (unbalanced parenthesis counts, an infix-only operator in
// prefix position, two numbers in a row, a missing operand, division or remainder by zero, the
// remainder of -2147483648 by -1, an empty text) give false.
//
// One evaluator per evaluation, on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "qelz/runtime/QelZList.h"
#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZString.h"

// One postfix term: 'V' a number with its value; an operator's character; '_' marking the
// operator before it as a prefix operator. Results on the evaluation stack have kind 0.
class QelZTermElement : public QelZListElement {
public:
    QelZTermElement() noexcept : m_nKind(0), m_Value(0.0) {}
    QelZTermElement(int32_t kind, double value) noexcept : m_nKind(kind), m_Value(value) {}
    QelZTermElement(const QelZTermElement& other) noexcept
        : QelZListElement(), m_nKind(other.m_nKind), m_Value(other.m_Value) {}
    QelZTermElement& operator=(const QelZTermElement& other) noexcept {
        m_nKind = other.m_nKind;
        m_Value = other.m_Value;
        return *this;
    }
    ~QelZTermElement() override;

    int32_t m_nKind;
    double m_Value;
};

class QelZCnvPostfix {
public:
    // Token kinds.
    enum : int32_t {
        kTokenNone = 0,     // no token held
        kTokenEnd = 1,      // no more input
        kTokenEndExpr = 2,  // a line feed, or the end of the text (reported once)
        kTokenNumber = 3,
        kTokenOperator = 4,
        kTokenOpen = 5,
        kTokenClose = 6,
    };

    struct tagTOKEN {
        int32_t kind;
        int32_t character;  // the character that started the token; 0 at the end of the text
        double value;       // a number's value, else 0.0
        int32_t extra;      // an operator's table row; 1 for a closing parenthesis; else 0
    };

    // A row of the operator table: character, precedence, associativity (-1 left-associative
    // infix, 1 right-associative infix, 0 prefix).
    struct OperatorRow {
        char character;
        int32_t precedence;
        int32_t associativity;
    };
    // Ended by a row whose character is 0.
    static const OperatorRow m_operator[];

    QelZCnvPostfix();
    ~QelZCnvPostfix();
    QelZCnvPostfix(const QelZCnvPostfix&) = delete;
    QelZCnvPostfix& operator=(const QelZCnvPostfix&) = delete;

    // Converts the text into postfix terms (see the file comment); false on a malformed text.
    bool ConvertString(const QelZString& text);
    // True when the text holds as many "(" as ")" (their order plays no part).
    static bool CheckExpression(const QelZString& text);
    // Removes every space (0x20).
    static void ExcludeSpace(QelZString& text);

    tagTOKEN GetToken();
    // Holds the token for the next GetToken; false when one is held already.
    bool UngetToken(tagTOKEN token);
    // Reads the next token, holds it and copies it out; true.
    bool SenseToken(tagTOKEN* token);

    bool Parse(tagTOKEN token);
    bool ParseOp(int32_t row);
    // The first table row with the character and associativity 0 (a prefix row), or -1.
    static int32_t GetUnaryOperator(int32_t character);

    // The operator stack of table rows.
    void InitStack();
    bool CreateStack(int32_t capacity);
    void DeleteStack();
    // The new count, or -1 when the stack cannot grow.
    int32_t PushStack(int32_t row);
    bool PopStack(int32_t* row);
    bool SenseStack(int32_t* row) const;

    const QelZString& GetPostfixText() const noexcept { return m_Postfix; }
    const QelZListTemplate<QelZTermElement>& GetTerms() const noexcept { return m_Terms; }

protected:
    // Appends the operator of a row to the postfix text and the term list.
    void OutputOperator(int32_t row);

    tagTOKEN m_Token;
    QelZString m_Input;
    QelZString m_Postfix;
    int32_t m_nPos;
    QelZListTemplate<QelZTermElement> m_Terms;
    std::unique_ptr<int32_t[]> m_pStack;
    int32_t m_nStackCapacity;
    int32_t m_nStackCount;

private:
    int32_t m_nInputLength;  // the input text's length, found once per conversion
};

class QelZCalcExpression : public QelZCnvPostfix {
public:
    QelZCalcExpression() = default;

    // Converts and evaluates. False when the conversion fails (result untouched) or the
    // evaluation fails (result 0.0).
    bool Calc(const QelZString& text, double& result);
    // Evaluates postfix terms; result 0.0 first, the top of the stack on success.
    bool CalcOperationList(QelZListTemplate<QelZTermElement>& terms, double& result);

    bool Push(const QelZTermElement& term);
    // Copies kind and value of the top and removes it; false when the stack is empty.
    bool Pop(QelZTermElement& term);

private:
    QelZListTemplate<QelZTermElement> m_Stack;
};
