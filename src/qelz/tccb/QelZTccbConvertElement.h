// QelZTccbConvertElement: the reference-counted holder of one image converter, shared by the
// layer image elements that use the same conversion until one of them changes it. Dup adds a
// reference and returns the same holder; Delete drops one and destroys holder and converter
// with the last; GetConvertForModify first gives the caller a holder of its own when the
// holder is shared (copy on change). The count is atomic; the holder has no other lock.
#pragma once

#include <atomic>
#include <cstdint>

class QelZTccbConvertBase;

class QelZTccbConvertElement {
public:
    // Count 1, no converter.
    QelZTccbConvertElement() noexcept = default;
    // Count 1, a duplicate of convert (none for a missing converter or exhausted memory).
    explicit QelZTccbConvertElement(const QelZTccbConvertBase* convert);
    ~QelZTccbConvertElement();
    QelZTccbConvertElement(const QelZTccbConvertElement&) = delete;
    QelZTccbConvertElement& operator=(const QelZTccbConvertElement&) = delete;

    // As the constructor; the converter held before is freed.
    void Init(const QelZTccbConvertBase* convert);
    // One reference more; the same holder.
    QelZTccbConvertElement* Dup() noexcept {
        m_nCount.fetch_add(1, std::memory_order_relaxed);
        return this;
    }
    // One reference less: 0 (the last one destroys holder and converter); -1 for a missing
    // holder or one whose count is already below 1 (nothing freed).
    static int16_t Delete(QelZTccbConvertElement* element);

    // The converter, for reading only (null when none).
    const QelZTccbConvertBase* GetConvertForReference() const noexcept { return m_pConvert; }
    // The converter the caller of this holder may change. *holder must hold this holder. When
    // it is shared, this holder loses one reference and *holder receives a new holder (count 1)
    // with a duplicate of the converter, whose converter is returned. Null without a converter,
    // without holder, when the copy cannot be made (nothing changed) or for a count below 1.
    QelZTccbConvertBase* GetConvertForModify(QelZTccbConvertElement** holder);

    int32_t GetCount() const noexcept { return m_nCount.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_nCount{1};
    QelZTccbConvertBase* m_pConvert = nullptr;  // owned
};
