#include "qely/MacAsyncFileIO.h"

#include <new>

#include "host/HostFileStatus.h"
#include "host/HostFork.h"
#include "host/tOSXFileSpec.h"

MacDeviceParamBlock::~MacDeviceParamBlock() { HostForkClose(ioRefNum); }

MacAsyncFileIO::~MacAsyncFileIO() { Close(); }

int16_t MacAsyncFileIO::Open(const tOSXFileSpec& spec, int16_t permission) {
    Close();
    if (spec.IsEmpty() || spec.IsDirectory()) return 1;
    if (permission != 0 && permission != 1) return kHostFileErrParam;
    int16_t refNum = -1;
    const int16_t status = spec.OpenFork(1, refNum);
    if (status != 0) return status;
    try {
        m_pParamBlock = std::make_shared<MacDeviceParamBlock>(refNum);
    } catch (const std::bad_alloc&) {
        HostForkClose(refNum);
        return kHostFileErrNoMemory;
    }
    return 0;
}

int32_t MacAsyncFileIO::GetLength() const {
    if (!m_pParamBlock) return -1;
    int32_t length = -1;
    if (HostForkGetEOF(m_pParamBlock->ioRefNum, &length) != 0) return -1;
    return length;
}

void MacAsyncFileIO::Close() noexcept { m_pParamBlock.reset(); }
