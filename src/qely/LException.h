// LException: the class library's exception, carrying a platform error code. The compatibility
// file class throws it for positioning, length and write failures.
#pragma once

#include <cstdint>
#include <exception>

class LException : public std::exception {
public:
    explicit LException(int32_t error) noexcept : m_nError(error) {}
    int32_t GetErrorCode() const noexcept { return m_nError; }
    const char* what() const noexcept override { return "LException"; }

private:
    int32_t m_nError;
};
