// The JPEG codec's one exception type. Every raise inside the codec constructs one of the three
// derived classes with its code and hands it to QelBHError::Throw, which throws a plain
// QelBHError copy; handlers catch QelBHError and branch on the kind and the code. The codec's
// public entry points turn these into signed 16-bit statuses, so none leaves the codec.
#pragma once

#include <cstdint>

class QelBHError {
public:
    // Kinds of error.
    enum : int32_t {
        kError = 0,    // an error in the data or the call (QelBHJXERR)
        kProblem = 1,  // a problem while reading or writing a stream (QelBHJXPROBLEM)
        kMarker = 2,   // a marker met inside entropy-coded data; the code is the marker byte
    };

    // Codes of kind kError.
    enum : int32_t {
        kNoImage = 4096,          // an image source or writer was given no image
        kUnsupported = 4097,      // a format the codec does not handle
        kBadSegment = 4098,       // a marker segment is malformed (length, field past its end)
        kBadTableNumber = 4099,   // a DQT or DHT segment names a table number out of range
        kBadTableClass = 4100,    // a DQT precision or DHT class out of range; writer without info
        kNoMemory = 4101,         // memory for a buffer could not be had
        kCancelled = 4102,        // a progress report asked to stop
    };
    // Codes of kind kProblem.
    enum : int32_t {
        kBadHuffmanCode = 8192,   // entropy-coded data holds a code the table does not define
        kNoDestination = 8193,    // a scan is to be read while no coefficient destination is set
        kBadScanComponents = 8194,// a scan codes several but not all components, or a negative start
        kUndefinedTable = 8195,   // a scan names a table number beyond the tables defined
        kUnknownComponent = 8196, // a scan names a component the frame does not have
        kEndOfData = 8197,        // the input data ended
        kWriteRefused = 8198,     // the output storage refused a write
        kNoMarker = 8199,         // no marker within 100 bytes, or a scan table never defined
    };

    QelBHError(int32_t code, int32_t kind) noexcept : m_Code(code), m_Kind(kind) {}
    QelBHError(const QelBHError&) = default;
    QelBHError& operator=(const QelBHError&) = default;
    virtual ~QelBHError();

    // Throws a QelBHError (the base type) carrying the error's code and kind.
    [[noreturn]] static void Throw(const QelBHError& error);

    // The marker code for a marker error, else -1.
    int32_t GetMarker() const noexcept { return m_Kind == kMarker ? m_Code : -1; }

    int32_t GetCode() const noexcept { return m_Code; }
    int32_t GetKind() const noexcept { return m_Kind; }

    int32_t m_Code;
    int32_t m_Kind;
};

// An error in the data or in the call.
class QelBHJXERR : public QelBHError {
public:
    explicit QelBHJXERR(int32_t code) noexcept : QelBHError(code, kError) {}
};

// A problem while reading or writing a stream.
class QelBHJXPROBLEM : public QelBHError {
public:
    explicit QelBHJXPROBLEM(int32_t code) noexcept : QelBHError(code, kProblem) {}
};

// A marker met inside entropy-coded data; the code is the marker byte (0 when the data simply
// ended without one).
class QelBHJXMARKER : public QelBHError {
public:
    explicit QelBHJXMARKER(int32_t code) noexcept : QelBHError(code, kMarker) {}
};
