#include "qelz/io/QelZStorageFilter.h"

QelZStorageFilter::QelZStorageFilter(QelZStorage* stream) : m_pStorage(stream) {
    if (m_pStorage) m_nMarker = m_pStorage->GetMarker();
}

int16_t QelZStorageFilter::SetMarker(int32_t offset, EStorageFrom from) {
    if (!m_pStorage) return kErrNoStream;
    const int16_t st = m_pStorage->SetMarker(offset, from);
    m_nMarker = m_pStorage->GetMarker();
    return st;
}

int32_t QelZStorageFilter::GetMarker() { return m_pStorage ? m_pStorage->GetMarker() : kErrNoStream; }

int16_t QelZStorageFilter::SetLength(int32_t length) {
    if (!m_pStorage) return kErrNoStream;
    const int16_t st = m_pStorage->SetLength(length);
    m_nMarker = m_pStorage->GetMarker();
    return st;
}

int32_t QelZStorageFilter::GetLength() { return m_pStorage ? m_pStorage->GetLength() : 0; }

int16_t QelZStorageFilter::Write(const void* data, int32_t& count) {
    if (!m_pStorage) {
        count = 0;
        return kErrNoStream;
    }
    const int16_t st = m_pStorage->Write(data, count);
    if (st == 0 && count > 0) m_nMarker += count;
    return st;
}

int16_t QelZStorageFilter::Read(void* data, int32_t& count) {
    if (!m_pStorage) {
        count = 0;
        return kErrNoStream;
    }
    const int16_t st = m_pStorage->Read(data, count);
    if (st == 0 && count > 0) m_nMarker += count;
    return st;
}

int16_t QelZStorageFilter::Flush() { return m_pStorage ? m_pStorage->Flush() : kErrNoStream; }

uint32_t QelZStorageFilter::GetAttribute() const {
    return m_pStorage ? m_pStorage->GetAttribute() : 0;
}
