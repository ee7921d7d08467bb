// Feeds arbitrary text to the expression evaluator: conversion, evaluation and the postfix text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qelz/curve/QelZCalcExpression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    QelZCalcExpression e;
    double v = 0.0;
    e.Calc(QelZString(text.c_str()), v);
    e.GetPostfixText().GetLength();
    // Evaluate the converted terms once more, as a field does when it checks and then reads.
    QelZListTemplate<QelZTermElement> terms(e.GetTerms());
    e.CalcOperationList(terms, v);
    return 0;
}
