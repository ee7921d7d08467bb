// The reader of Sony ARW raw files and of the Sony notes in JPEG and TIFF files. Besides the
// maker note it reads the camera's private directories: the sub-maker-note directory named by
// IFD 0's tag 0xC634, the SubImageCtrl directory and its sub-images, the enciphered private
// directory, and the Minolta-type "MRI" block (PRD, WBG and RIF sub-blocks). "DSLR-A100" files
// of the Minolta layout keep the raw data offset in IFD 0's SubIFDs tag; this reader therefore
// follows SubIFDs itself and rebuilds the sub-IFD list only for the standard layout.
#pragma once

#include <cstdint>
#include <vector>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/runtime/QelZBuffer.h"

class QelZString;

class QelZTiffExifSonyARW : public QelZTiffExifWithMakerNote {
public:
    static constexpr int32_t kPreCheckBytes = 512;
    static constexpr int32_t kNoteHeaderBytes = 12;

    // Fills count keystream words for the enciphered private directory's key; 0 on success,
    // nonzero when no keystream can be made. Each word is combined with four data bytes read
    // as a little-endian 32-bit number.
    typedef int16_t (*CipherKeystreamFunc)(uint32_t key, uint32_t* words, int32_t count);
    // Installs the keystream; null restores the built-in one, which is not available (the
    // enciphered directory then stays empty).
    static void SetCipherKeystreamProvider(CipherKeystreamFunc provider);

    QelZTiffExifSonyARW();
    explicit QelZTiffExifSonyARW(const QelZTiffExif& plain);
    QelZTiffExifSonyARW(const QelZTiffExifSonyARW& src);
    ~QelZTiffExifSonyARW() override;

    // ---- Overrides ----
    int16_t MakeDumpMapping(QelZMapAnalize* map) const override;
    QelZTiffExif* Dup() const override;
    // 121.
    int32_t GetObjectType() const override;
    int16_t Read(QelZStorage* s) override;
    // Always -1.
    int32_t GetRowsPerStrip(int32_t ifd) const override;
    // Note tag 0xB027: "<SONY>LensID=%d" with asId, else the lens table or the lens
    // specification of tag 0xB02A.
    int16_t GetLensName(QelZString* text, uint8_t asId) const override;
    // Exif ColorSpace 1: 1, 0xFFFF: 2, else -1.
    int32_t GetColorSpace4Develop() const override;
    int16_t Dump(DumpPutsFunc puts, void* context) const override;
    // 12 behind a "SONY DSC" note header, else 0; never rejects a note.
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    int32_t GetMakerNoteHeaderBytes() const override;
    // "SONY DSC " and three zero bytes when the header length is 12; nothing otherwise.
    int16_t MakeMakerNoteHeader(void* out) const override;
    // Null installs the built-in table.
    int16_t SetMakerNoteTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table) override;

    // ---- Own operations ----
    virtual QelZTiffExifSonyARW& operator=(const QelZTiffExifSonyARW& src);
    using QelZTiffExifWithMakerNote::operator=;
    virtual uint16_t GetSubMakerNoteTagCount() const;
    virtual int16_t GetSubMakerNoteTag(QelZTiffExifTag* out, int32_t index) const;
    virtual int16_t SearchSubMakerNoteTag(QelZTiffExifTag* out, uint16_t number) const;
    // -1 unless index is 0.
    virtual int16_t SearchSubMakerNoteSingleValue(int32_t* value, int32_t index, uint16_t number) const;
    virtual int16_t SearchSonyCipheredIFDTag(QelZTiffExifTag* out, uint16_t number) const;
    // PRD block values when present, else sub-IFD 0's image size (0x80000000 when missing).
    virtual int32_t GetRawImageWidth() const;
    virtual int32_t GetRawImageHeight() const;
    // Red and blue as ratios to green: from the WBG block, else from enciphered tag 0x7313.
    virtual int16_t GetWhiteBalance(double* red, double* blue) const;
    // 1 for camera id 0 outside the Minolta layout, else 0.
    virtual int16_t GetColorAddress(int32_t* address) const;
    // Sub-IFD 0's tags 0x7010 and 0x7011, four SHORTs each, into eight entries.
    virtual int16_t GetToneTable(QelZBuffer<uint16_t>* table) const;
    // -1 when missing.
    virtual int32_t GetRawOffset() const;
    virtual int32_t GetRawLength() const;
    virtual int32_t GetThumbnailJpegOffset() const;
    virtual int32_t GetScreennailJpegOffset() const;
    // The full ARW check on a fresh reader with the stream at the file's start: raw size, note
    // tag 0xB020, raw offset and length, and the raw data's last byte readable.
    virtual int16_t IsValidARW(QelZStorage* s, int32_t* validLength);

    void InitInternal();
    // Cached; -2 for an unknown camera.
    int32_t GetCameraID() const;
    // 0 Huffman, 1 packed 12-bit, 2 curve-compressed, 3 16-bit; -1 missing, -2 unknown.
    int32_t GetRawType() const;
    // Note tag 0x0102 (LONG).
    int16_t GetQualityMode(int32_t* mode) const;

    // "II*\0", then "SONY" and "DSLR-A" at positions 2 to 505 of the first 512 bytes.
    static int16_t PreCheckARW(const QelZBuffer<uint8_t>& head);
    static int32_t JudgeMakerNoteHeaderStatic(const void* bytes, int32_t length, const QelZTiffExif* model);
    static int32_t GetMakerNoteHeaderBytesStatic(const QelZTiffExif* model);
    // The lens table's name for a lens id: 0, -1 when not in the table, -2 for a negative id.
    static int16_t GetLensName(int32_t id, QelZString* text);

    bool IsMinoltaLayout() const noexcept { return m_bMinoltaLayout; }
    int32_t GetSubImageCount() const noexcept { return int32_t(m_SubImageIFDs.size()); }
    const QelZTiffExifIFD* GetSubImageIFD(int32_t i) const noexcept;
    const QelZTiffExifIFD& GetSubImageCtrlIFD() const noexcept { return m_SubImageCtrlIFD; }
    // The stored PRD, WBG and RIF sub-blocks (length word as stored, then the data).
    const QelZBuffer<uint8_t>& GetPRDBlock() const noexcept { return m_PRD; }
    const QelZBuffer<uint8_t>& GetWBGBlock() const noexcept { return m_WBG; }
    const QelZBuffer<uint8_t>& GetRIFBlock() const noexcept { return m_RIF; }
    int32_t GetMinoltaBlockOffset() const noexcept { return m_nMinoltaOffset; }
    int32_t GetMinoltaBlockExtent() const noexcept { return m_nMinoltaExtent; }
    int32_t GetCipheredOffset() const noexcept { return m_nCipherOffset; }
    int32_t GetCipheredLength() const noexcept { return m_nCipherLength; }
    uint32_t GetCipherKey() const noexcept { return m_nCipherKey; }
    uint16_t GetSonyCipheredTagCount() const noexcept { return m_CipheredIFD.GetTagCount(); }

    static const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetTagStringTbl() noexcept;

private:
    int16_t ReadMinoltaLayout(QelZStorage* s);
    void ReadStandardLayout(QelZStorage* s, int32_t* minoltaBlockAt);
    void ReadCipheredIFD(QelZStorage* s);
    void ReadMinoltaBlock(QelZStorage* s, int64_t at);
    int16_t RebuildSubIFDs(QelZStorage* s);
    void CopyMembers(const QelZTiffExifSonyARW& src);

    QelZTiffExifIFD m_SubMakerNoteIFD;
    QelZBuffer<uint8_t> m_PRD;
    QelZBuffer<uint8_t> m_WBG;
    QelZBuffer<uint8_t> m_RIF;
    mutable int32_t m_nCameraID;
    int32_t m_nMinoltaOffset;
    int32_t m_nMinoltaExtent;
    QelZTiffExifIFD m_SubImageCtrlIFD;
    std::vector<QelZTiffExifIFD> m_SubImageIFDs;
    bool m_bMinoltaLayout;
    int32_t m_nCipherOffset;
    int32_t m_nCipherLength;
    uint32_t m_nCipherKey;
    QelZTiffExifIFD m_CipheredIFD;
};
