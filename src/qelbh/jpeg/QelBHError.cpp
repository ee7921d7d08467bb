#include "qelbh/jpeg/QelBHError.h"

QelBHError::~QelBHError() = default;

void QelBHError::Throw(const QelBHError& error) {
    throw QelBHError(error.m_Code, error.m_Kind);
}
