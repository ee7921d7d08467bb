#include "qelz/runtime/QelZMem.h"

#include <cstdlib>
#include <cstring>

#include "qelz/runtime/QelZSemaphore.h"

QelZMem theQelZMem;

namespace {

// The shared temporary block lives in a static area 32 bytes longer than the block, so that its
// first 32-byte-aligned address leaves 4096 bytes. The lock is a plain byte so that the area is
// usable during static initialisation of other modules.
QelZSemaphore m_Sem;
bool m_bLocalMemUse = false;
void* m_pTmpMem = nullptr;
unsigned char m_TmpMem[QelZMem::kTempBytes + 32];

}  // namespace

uint32_t QelZMem::CalcCheckCode(const void* data, int32_t bytes) noexcept {
    if (!data || bytes < 4) return 0;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const int32_t words = bytes / 4;
    uint32_t code = 0;
    for (int32_t i = 0; i < words; ++i, p += 4)
        code ^= uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return code;
}

void* QelZMem::AllocAligned(void** raw, uint32_t size, uint32_t alignment, uint32_t offset) noexcept {
    if (!raw) return nullptr;
    *raw = nullptr;
    const uint64_t a = alignment == 0 ? 1 : alignment;
    const uint64_t o = offset % a;
    const uint64_t total = uint64_t(size) + 2 * a - o;
    if (total > UINT32_MAX) return nullptr;
    void* block = std::malloc(size_t(total));
    if (!block) return nullptr;
    *raw = block;
    const uintptr_t r = reinterpret_cast<uintptr_t>(block);
    const uintptr_t up = (r + uintptr_t(a) - 1) / uintptr_t(a) * uintptr_t(a);
    return static_cast<unsigned char*>(block) + (up - r) + (a - o);
}

void QelZMem::FreeAligned(void* raw) noexcept { std::free(raw); }

void* QelZMem::AllocTemp(int32_t size) noexcept {
    if (size < 0) return nullptr;
    m_Sem.LockFast();
    if (!m_bLocalMemUse && size <= kTempBytes) {
        m_bLocalMemUse = true;
        if (!m_pTmpMem) {
            const uintptr_t r = reinterpret_cast<uintptr_t>(m_TmpMem);
            m_pTmpMem = m_TmpMem + (((r + 31) & ~uintptr_t(31)) - r);
        }
        void* p = m_pTmpMem;
        m_Sem.Unlock();
        return p;
    }
    m_Sem.Unlock();
    return std::malloc(size == 0 ? 1 : size_t(size));
}

void QelZMem::FreeTemp(void* p) noexcept {
    if (!p) return;
    m_Sem.LockFast();
    if (m_bLocalMemUse && p == m_pTmpMem) {
        m_bLocalMemUse = false;
        m_Sem.Unlock();
        return;
    }
    m_Sem.Unlock();
    std::free(p);
}

bool QelZMem::IsTempInUse() noexcept {
    m_Sem.LockFast();
    const bool used = m_bLocalMemUse;
    m_Sem.Unlock();
    return used;
}
