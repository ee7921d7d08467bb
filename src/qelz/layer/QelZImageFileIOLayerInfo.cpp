#include "qelz/layer/QelZImageFileIOLayerInfo.h"

#include <cstring>
#include <memory>
#include <new>

QelZImageFileIOLayerInfo::QelZImageFileIOLayerInfo() noexcept = default;

QelZImageFileIOLayerInfo::QelZImageFileIOLayerInfo(const QelZImageFileIOLayerInfo& other)
    : m_lOffsetX(other.m_lOffsetX),
      m_lOffsetY(other.m_lOffsetY),
      m_lImageWidth(other.m_lImageWidth),
      m_lImageHeight(other.m_lImageHeight),
      m_TrpInfo(other.m_TrpInfo),
      m_bTrpInfo(other.m_bTrpInfo),
      m_PsdInfo(other.m_PsdInfo),
      m_bPsdInfo(other.m_bPsdInfo),
      m_lPCDRotate90(other.m_lPCDRotate90) {
    if (other.m_lImageSizeCount > 0 && QelZImageFileIOLayerInfo::SetImageSizeCount(other.m_lImageSizeCount) == 0) {
        std::memcpy(m_plWidth, other.m_plWidth, sizeof(int32_t) * size_t(m_lImageSizeCount));
        std::memcpy(m_plHeight, other.m_plHeight, sizeof(int32_t) * size_t(m_lImageSizeCount));
    }
    for (int32_t i = 0; i < kMiscSlots; ++i)
        QelZImageFileIOLayerInfo::SetMiscInfo(i, other.m_pMiscInfo[i], other.m_lMiscInfoSize[i]);
}

QelZImageFileIOLayerInfo::~QelZImageFileIOLayerInfo() {
    FreeSizes();
    for (unsigned char*& p : m_pMiscInfo) {
        delete[] p;
        p = nullptr;
    }
}

void QelZImageFileIOLayerInfo::FreeSizes() noexcept {
    delete[] m_plWidth;
    delete[] m_plHeight;
    m_plWidth = m_plHeight = nullptr;
    m_lImageSizeCount = 0;
}

int32_t QelZImageFileIOLayerInfo::SetLayerOffset(int32_t x, int32_t y) {
    m_lOffsetX = x;
    m_lOffsetY = y;
    return 0;
}

int32_t QelZImageFileIOLayerInfo::GetLayerOffset(int32_t* x, int32_t* y) const {
    if (x) *x = m_lOffsetX;
    if (y) *y = m_lOffsetY;
    return 0;
}

int32_t QelZImageFileIOLayerInfo::SetImageSizeCount(int32_t count) {
    FreeSizes();
    if (count < 0) return kErrIndex;
    if (count == 0) return 0;
    std::unique_ptr<int32_t[]> w(new (std::nothrow) int32_t[size_t(count)]());
    std::unique_ptr<int32_t[]> h(new (std::nothrow) int32_t[size_t(count)]());
    if (!w || !h) return kErrIndex;
    m_plWidth = w.release();
    m_plHeight = h.release();
    m_lImageSizeCount = count;
    return 0;
}

int32_t QelZImageFileIOLayerInfo::GetImageSizeCount() const { return m_lImageSizeCount; }

int32_t QelZImageFileIOLayerInfo::SetImageSize(int32_t width, int32_t height, int32_t index) {
    if (index == -1) {
        m_lImageWidth = width;
        m_lImageHeight = height;
        return 0;
    }
    if (index < 0 || index >= m_lImageSizeCount) return kErrIndex;
    m_plWidth[index] = width;
    m_plHeight[index] = height;
    return 0;
}

int32_t QelZImageFileIOLayerInfo::GetImageSize(int32_t* width, int32_t* height, int32_t index) const {
    int32_t w, h;
    if (index == -1) {
        w = m_lImageWidth;
        h = m_lImageHeight;
    } else if (index >= 0 && index < m_lImageSizeCount) {
        w = m_plWidth[index];
        h = m_plHeight[index];
    } else {
        return kErrIndex;
    }
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}

int32_t QelZImageFileIOLayerInfo::GetMiscInfoBufSize(int32_t index) const {
    return index >= 0 && index < kMiscSlots ? m_lMiscInfoSize[index] : 0;
}

int32_t QelZImageFileIOLayerInfo::GetMiscInfo(int32_t index, void* out) const {
    if (index < 0 || index >= kMiscSlots || !m_pMiscInfo[index]) return kErrMiscSlot;
    if (!out) return kErrIndex;
    std::memcpy(out, m_pMiscInfo[index], size_t(m_lMiscInfoSize[index]));
    return 0;
}

int32_t QelZImageFileIOLayerInfo::SetMiscInfo(int32_t index, const void* data, int32_t size) {
    if (index < 0 || index >= kMiscSlots) return kErrMiscSlot;
    delete[] m_pMiscInfo[index];
    m_pMiscInfo[index] = nullptr;
    if (data && size < 0) {
        m_lMiscInfoSize[index] = 0;
        return kErrIndex;
    }
    if (data && size > 0) {
        auto* copy = new (std::nothrow) unsigned char[size_t(size)];
        if (!copy) {
            m_lMiscInfoSize[index] = 0;
            return kErrIndex;
        }
        std::memcpy(copy, data, size_t(size));
        m_pMiscInfo[index] = copy;
    }
    m_lMiscInfoSize[index] = size;
    return 0;
}

QelZImageFileIOLayerInfo& QelZImageFileIOLayerInfo::operator=(const QelZImageFileIOLayerInfo& other) {
    if (&other == this) return *this;
    int32_t x = 0, y = 0;
    other.GetLayerOffset(&x, &y);
    SetLayerOffset(x, y);
    const int32_t count = other.GetImageSizeCount();
    if (SetImageSizeCount(count) == 0) {
        for (int32_t i = 0; i < count; ++i) {
            int32_t w = 0, h = 0;
            other.GetImageSize(&w, &h, i);
            SetImageSize(w, h, i);
        }
    }
    for (int32_t i = 0; i < kMiscSlots; ++i) {
        const int32_t size = other.GetMiscInfoBufSize(i);
        if (size <= 0) continue;
        std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size_t(size)]);
        if (bytes && other.GetMiscInfo(i, bytes.get()) == 0) SetMiscInfo(i, bytes.get(), size);
    }
    return *this;
}

int32_t QelZImageFileIOLayerInfo::SetTrpInfo(const CTrpLayerInfo2& info) {
    m_TrpInfo = info;
    m_bTrpInfo = 1;
    return 0;
}

int32_t QelZImageFileIOLayerInfo::GetTrpInfo(CTrpLayerInfo2* out) const {
    if (!m_bTrpInfo) return kErrAbsent;
    if (!out) return kErrIndex;
    *out = m_TrpInfo;
    return 0;
}

int32_t QelZImageFileIOLayerInfo::SetPCDRotate90(int32_t rotate) {
    m_lPCDRotate90 = rotate;
    return 0;
}

int32_t QelZImageFileIOLayerInfo::GetPCDRotate90() const { return m_lPCDRotate90; }

int32_t QelZImageFileIOLayerInfo::SetPsdInfo(const CPsdLayerInfo& info) {
    m_PsdInfo = info;
    m_bPsdInfo = 1;
    return 0;
}

int32_t QelZImageFileIOLayerInfo::GetPsdInfo(CPsdLayerInfo* out) const {
    if (!m_bPsdInfo) return kErrAbsent;
    if (!out) return kErrIndex;
    *out = m_PsdInfo;
    return 0;
}

void QelZImageFileIOLayerInfo::Init() {
    m_lOffsetX = m_lOffsetY = 0;
    FreeSizes();
    m_lImageWidth = m_lImageHeight = 0;
    for (int32_t i = 0; i < kMiscSlots; ++i) {
        delete[] m_pMiscInfo[i];
        m_pMiscInfo[i] = nullptr;
        m_lMiscInfoSize[i] = 0;
    }
    m_bTrpInfo = 0;
    m_lPCDRotate90 = 0;
}

QelZImageFileIOLayerInfo* QelZImageFileIOLayerInfo::Dup() const {
    return new (std::nothrow) QelZImageFileIOLayerInfo(*this);
}
