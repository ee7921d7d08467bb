// The in-memory TIFF/Exif metadata of one image file: five sets of image file directories (the
// main chain, Exif, interoperability, sub-image and GPS directories), the blocks a file carries
// beside its tags (IFD0 and IFD1 image data, ICC profile, XMP packet, IPTC record, a screennail
// for DNG output), what the reader learns about the stream (byte order, TIFF or JPEG container,
// magic number, positions) and a holder for the camera maker's note.
//
// A model has no lock of its own: it is shared through QelZObjContainer holders and duplicated
// (Dup) before a thread edits or writes it. Missing values are no errors: getters return their
// markers (-10000000000.0 for reals, -2147483648 for counts, sizes and offsets, -1 for
// enumerated values, an empty text).
//
// Where the operations are defined:
//   QelZTiffExif.cpp              construction, copy, assignment, hooks, flags and kinds
//   QelZTiffExifAccess.cpp        the IFD sets, tag access and editing, text setters
//   QelZTiffExifTagList.cpp       tag lists, tag validation and the information erase
//   QelZTiffExifImageGetters.cpp  image-structure getters of the main chain
//   QelZTiffExifMakerNoteHook.cpp the plain model's maker-note step
//   QelZTiffExifRead.cpp          reading TIFF and JPEG metadata
//   QelZTiffExifWrite.cpp         writing, size calculation and direct tag patching
//   QelZTiffExifThumbnail.cpp     IFD1 images, screennail, ICC/colour profile, XMP, IPTC
//   QelZTiffExifOutput.cpp        copies for the metadata of developed TIFF, JPEG and DNG files
//   QelZTiffExifDump.cpp          the metadata dump and the byte-range map
//   QelZTiffExifGetters.cpp       Exif, interoperability, sub-image and GPS values, colour space
//   QelZTiffExifLens.cpp          lens data and lens names
//   QelZTiffExifExposure.cpp      exposure conversions and the standard series
//   QelZTiffExifDisplayText.cpp   display texts of the values, fields of rename patterns
//   QelZTiffExifDateText.cpp      date and time texts, the DateTime tag
//   QelZTiffExifOrientation.cpp   orientation algebra and the Orientation tag
#pragma once

#include <cstdint>
#include <vector>

#include "qelz/colour/QelZColorProfile.h"
#include "qelz/exif/QelZTiffExifBasicFunctions.h"
#include "qelz/exif/QelZTiffExifIFD.h"
#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/exif/QelZTiffExifTypeDefine.h"
#include "qelz/io/QelZPathSpecTypeDefine.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"

class QelZIptcRecord;
class QelZMapAnalize;
class QelZStorage;
class QelZTiffExifDNGWriteInfo;
struct _QELZPIXEL64;
class QelZString;
class QelZTiffExifWithMakerNote;

// One set of directories: an ordered, owning list with index access. Addresses of the stored
// directories stay valid until they are deleted.
class QelZTiffExifIFDList {
public:
    QelZTiffExifIFDList() noexcept = default;
    QelZTiffExifIFDList(const QelZTiffExifIFDList& src);
    QelZTiffExifIFDList& operator=(const QelZTiffExifIFDList& src);
    QelZTiffExifIFDList(QelZTiffExifIFDList&& src) noexcept { m_List.swap(src.m_List); }
    QelZTiffExifIFDList& operator=(QelZTiffExifIFDList&& src) noexcept {
        if (this != &src) {
            DeleteAll();
            m_List.swap(src.m_List);
        }
        return *this;
    }
    ~QelZTiffExifIFDList() { DeleteAll(); }

    int32_t GetCount() const noexcept { return int32_t(m_List.size()); }
    QelZTiffExifIFD* Get(int32_t i) noexcept {
        return i >= 0 && i < GetCount() ? m_List[size_t(i)] : nullptr;
    }
    const QelZTiffExifIFD* Get(int32_t i) const noexcept {
        return i >= 0 && i < GetCount() ? m_List[size_t(i)] : nullptr;
    }
    // Inserts a copy in front of position (0 to count); -1 for another position or no memory.
    int16_t Insert(const QelZTiffExifIFD& ifd, int32_t position);
    int16_t Delete(int32_t i) noexcept;
    void DeleteAll() noexcept;

private:
    std::vector<QelZTiffExifIFD*> m_List;  // owned
};

class QelZTiffExif : public QelZTiffExifBasicFunctions, public QelZObjContents {
public:
    // The set of a directory.
    enum IFD_TYPE : int32_t {
        IFD_TYPE_IFD = 0,
        IFD_TYPE_EXIF = 1,
        IFD_TYPE_IO = 2,
        IFD_TYPE_SUB = 3,
        IFD_TYPE_GPS = 4,
        IFD_TYPE_MAKERNOTE = 5,
    };

    // An ordered set of tag numbers (strictly ascending, each once) with the preset lists of the
    // TIFF, DNG and JPEG outputs.
    class QelZTiffExifTagList : public QelZListTemplate<int32_t> {
    public:
        QelZTiffExifTagList() noexcept = default;
        virtual ~QelZTiffExifTagList();

        int32_t GetCount() const noexcept { return GetNum(); }
        // The number at index, or -1 outside the list.
        int32_t GetAt(int32_t index) const noexcept;
        // Inserts at its ascending position and returns that position; -1 when present.
        int32_t InsertTag(int32_t number);
        // 1 when the number was present and is removed, 0 when absent.
        int32_t RemoveTag(int32_t number) noexcept;
        // The index of number, or -1; when absent *insertPosition gets where it would go.
        int32_t FindTag(int32_t number, int32_t* insertPosition) const noexcept;
        // Each returns the number of entries afterwards.
        int32_t AddList(const int32_t* numbers, int32_t n);
        int32_t RemoveList(const int32_t* numbers, int32_t n) noexcept;
        int32_t AddList(const QelZTiffExifTagList* other);
        int32_t RemoveList(const QelZTiffExifTagList* other) noexcept;
        // The 32 numbers of the base list, minus remove, plus add.
        int32_t Create(const QelZTiffExifTagList* remove, const QelZTiffExifTagList* add);
        int32_t Create4TIFF();  // 25 numbers
        int32_t Create4DNG();   // 73 numbers
        int32_t Create4JPEG();  // 17 numbers
    };

    QelZTiffExif();
    // Deep copy; the maker-note holder stays empty and the lens values start at 0.
    QelZTiffExif(const QelZTiffExif& src);
    ~QelZTiffExif() override;

    // ---- Virtual operations, in table order. Groups defined elsewhere name their file. ----

    // -- QelZTiffExifDump.cpp: the metadata dump and the byte-range map hand their text, piece by
    // piece, to a put function with the caller's context.
    typedef void (*DumpPutsFunc)(const char* text, void* context);
    // Calls puts(text, context) when puts is given.
    virtual void DumpPuts(const char* text, DumpPutsFunc puts, void* context) const;
    // Records the byte ranges of the stream the model was read from; 0.
    virtual int16_t MakeDumpMapping(QelZMapAnalize* map) const;

    // Called for each APP3 segment of a JPEG file; the base does nothing and returns 0.
    virtual int16_t ReadApp3(QelZStorage* s, const _QELZTIFFEXIF_JPEGMARKER& marker);
    // Called on each new, empty directory just before it is read; the base does nothing.
    virtual int16_t SetNoBindInformation(QelZTiffExifIFD* ifd, int32_t index, IFD_TYPE type);
    // Deep assignment; keeps this model's maker-note holder and lens values; both file kinds
    // become -1.
    virtual QelZTiffExif& operator=(const QelZTiffExif& src);
    // A new copy owned by the caller (null when it cannot be made).
    virtual QelZTiffExif* Dup() const;

    // -- QelZTiffExifOutput.cpp: copies of this model for the metadata of developed output
    // files. Each returns a new model owned by the caller (null when it cannot be made); this
    // model is not changed. A negative width or height is taken from this model's IFD0.
    // exifVersion is the Exif version as four hexadecimal digits (0x220 is "0220"); updateExif
    // rewrites the Exif directory (and, for TIFF and DNG, chooses ReferenceBlackWhite over
    // Min/MaxSampleValue); tagList, when given, is the set of IFD0 tags allowed; the thumbnail
    // (JPEG bytes or 8-bit RGB rows) goes to IFD1.
    // An uncompressed TIFF of one row per strip, strips placed behind the metadata.
    virtual QelZTiffExif* DupForTIFF(int32_t width, int32_t height, int32_t bitsPerSample,
                                     int32_t samplesPerPixel, const _QELZPIXEL64* minSample,
                                     const _QELZPIXEL64* maxSample, int32_t xResolution,
                                     int32_t yResolution, int32_t thumbWidth, int32_t thumbHeight,
                                     const QelZBuffer<uint8_t>* thumbnail, uint8_t thumbIsJpeg,
                                     uint8_t updateExif, QelZTiffExifTypeDefine::_COLORSPACE colorSpace,
                                     int32_t exifVersion, uint8_t deleteDNGTags,
                                     const QelZTiffExifTagList* tagList) const;
    // The Exif segment of a JPEG file.
    virtual QelZTiffExif* DupForJPEG(int32_t width, int32_t height, int32_t xResolution,
                                     int32_t yResolution, int32_t thumbWidth, int32_t thumbHeight,
                                     const QelZBuffer<uint8_t>* thumbnail, uint8_t thumbIsJpeg,
                                     uint8_t updateExif, QelZTiffExifTypeDefine::_COLORSPACE colorSpace,
                                     QelZTiffExifTypeDefine::_YCBCRPOSITIONING ycbcrPositioning,
                                     int32_t exifVersion, const QelZTiffExifTagList* tagList) const;
    // A DNG: the thumbnail (required) in IFD0, the image in SubIFD 0, the colour tags from
    // writeInfo (null: a default, linear DNG).
    virtual QelZTiffExif* DupForDNG(int32_t width, int32_t height, int32_t bitsPerSample,
                                    int32_t samplesPerPixel, const _QELZPIXEL64* minSample,
                                    const _QELZPIXEL64* maxSample, int32_t xResolution,
                                    int32_t yResolution, int32_t thumbWidth, int32_t thumbHeight,
                                    const QelZBuffer<uint8_t>* thumbnail, uint8_t thumbIsJpeg,
                                    uint8_t updateExif, int32_t exifVersion,
                                    const QelZTiffExifDNGWriteInfo* writeInfo,
                                    const QelZTiffExifTagList* tagList) const;

    // 0 for the plain model; each maker-note reader returns its own code.
    virtual int32_t GetObjectType() const;
    // "Base", "WithMakerNote", ... for GetObjectType(); "UNKNOWN" for other codes.
    virtual const char* GetObjectTypeString() const;
    virtual int16_t SetCustomize(uint8_t customize);
    virtual int16_t SetTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table);
    virtual const QelZTiffExifTypeDefine::_TAG_STRING_TBL* GetTagDumpStringTbl() const;

    // -- QelZTiffExifRead.cpp
    virtual int16_t Read(QelZStorage* s);
    // -- QelZTiffExifWrite.cpp
    virtual int16_t Write(QelZStorage* s);
    virtual int16_t Write(QelZBuffer<uint8_t>* out);
    // -- QelZTiffExifRead.cpp
    virtual int16_t ReadFile(const void* path);
    // -- QelZTiffExifWrite.cpp
    virtual int32_t CalcWriteBytes();
    virtual int16_t DirectWriteTag(QelZStorage* s, const QelZTiffExifTag& tag, int32_t ifd);
    virtual int16_t DirectWriteSubTag(QelZStorage* s, const QelZTiffExifTag& tag, int32_t ifd);
    virtual int16_t DirectWriteExifTag(QelZStorage* s, const QelZTiffExifTag& tag, int32_t ifd);

    // -- QelZTiffExifOrientation.cpp: rewrites the Orientation tag of IFD0 inside the written file
    // (through DirectWriteTag); with add set the orientation is applied on top of the stored
    // one. The search's status when IFD0 has no Orientation tag; -1 when the value to write
    // is no orientation. *written (when given) gets the value written.
    virtual int16_t DirectWriteOrientation(QelZStorage* s, QelZTiffExifTypeDefine::_ORIENTATION o,
                                           uint8_t add,
                                           QelZTiffExifTypeDefine::_ORIENTATION* written);

    // -- QelZTiffExifThumbnail.cpp
    virtual int16_t GetIFD1JpegImage(QelZBuffer<uint8_t>* out) const;
    virtual int16_t SetIFD1JpegImage(const QelZBuffer<uint8_t>* jpeg, int32_t xResolution,
                                     int32_t yResolution);
    virtual int16_t GetIFD1UncompressedImage(QelZBuffer<uint8_t>* out, int32_t* width,
                                             int32_t* height) const;
    virtual int16_t SetIFD1UncompressedImage(const QelZBuffer<uint8_t>* rgb, int32_t width,
                                             int32_t height, int32_t xResolution,
                                             int32_t yResolution);
    virtual int32_t GetIFD1ImageSize() const;
    virtual uint8_t IsWriteIFD1Image() const;
    virtual uint8_t IsWriteIFD1JpegImage() const;
    virtual uint8_t IsWriteIFD1UncompressedImage() const;
    virtual QelZIptcRecord* GetIPTCRecord() const;
    virtual int16_t SetIPTCRecord(const QelZIptcRecord* record);
    virtual uint8_t IsIPTCRecordLONG() const;
    virtual int16_t SetIPTCRecordLONG(uint8_t isLong);
    virtual const QelZColorProfile* GetProfile() const;
    virtual int16_t SetProfile(const QelZColorProfile* profile);
    virtual const QelZBuffer<uint8_t>* GetICCProfile() const;
    virtual int16_t SetICCProfile(const void* data, int32_t length);
    virtual int16_t SetICCProfile(const QelZBuffer<uint8_t>* profile);

    // -- QelZTiffExifAccess.cpp: the five sets of directories. Indexes are 0-based; statuses 0
    // or -1 (a bad index changes nothing). Pointer getters return the stored directory (valid
    // until it is deleted) and put m_nTiffHeaderOffset into *tiffHeaderOffset when given.
    virtual int16_t GetIFD(QelZTiffExifIFD* out, int32_t ifd) const;
    virtual const QelZTiffExifIFD* GetConstIFDPtr(int32_t* tiffHeaderOffset, int32_t ifd) const;
    virtual int16_t SetIFD(const QelZTiffExifIFD& src, int32_t ifd);
    // position -1 appends; otherwise 0 to count.
    virtual int16_t InsertIFD(const QelZTiffExifIFD& src, int32_t position);
    virtual int16_t DeleteIFD(int32_t ifd);
    virtual int16_t DeleteIFDAll();
    virtual int16_t GetExifIFD(QelZTiffExifIFD* out, int32_t ifd) const;
    virtual const QelZTiffExifIFD* GetConstExifIFDPtr(int32_t* tiffHeaderOffset, int32_t ifd) const;
    virtual int16_t SetExifIFD(const QelZTiffExifIFD& src, int32_t ifd);
    virtual int16_t InsertExifIFD(const QelZTiffExifIFD& src, int32_t position);
    virtual int16_t DeleteExifIFD(int32_t ifd);
    virtual int16_t DeleteExifIFDAll();
    virtual int16_t GetIOIFD(QelZTiffExifIFD* out, int32_t ifd) const;
    virtual const QelZTiffExifIFD* GetConstIOIFDPtr(int32_t* tiffHeaderOffset, int32_t ifd) const;
    virtual int16_t SetIOIFD(const QelZTiffExifIFD& src, int32_t ifd);
    virtual int16_t InsertIOIFD(const QelZTiffExifIFD& src, int32_t position);
    virtual int16_t DeleteIOIFD(int32_t ifd);
    virtual int16_t DeleteIOIFDAll();
    virtual int16_t GetSubIFD(QelZTiffExifIFD* out, int32_t ifd) const;
    virtual const QelZTiffExifIFD* GetConstSubIFDPtr(int32_t* tiffHeaderOffset, int32_t ifd) const;
    virtual int16_t SetSubIFD(const QelZTiffExifIFD& src, int32_t ifd);
    virtual int16_t InsertSubIFD(const QelZTiffExifIFD& src, int32_t position);
    virtual int16_t DeleteSubIFD(int32_t ifd);
    virtual int16_t DeleteSubIFDAll();
    virtual int16_t GetGPSIFD(QelZTiffExifIFD* out, int32_t ifd) const;
    virtual const QelZTiffExifIFD* GetConstGPSIFDPtr(int32_t* tiffHeaderOffset, int32_t ifd) const;
    virtual int16_t SetGPSIFD(const QelZTiffExifIFD& src, int32_t ifd);
    virtual int16_t InsertGPSIFD(const QelZTiffExifIFD& src, int32_t position);
    virtual int16_t DeleteGPSIFD(int32_t ifd);
    virtual int16_t DeleteGPSIFDAll();

    // Flags of the stream (QelZTiffExif.cpp). SetIndeanBig to the other order swaps the 16-bit
    // units of a "UNICODE" user comment (QelZTiffExifAccess.cpp).
    virtual uint8_t IsIndeanBig() const;
    virtual int16_t SetIndeanBig(uint8_t big);
    virtual uint8_t IsTIFF() const;
    virtual int16_t SetTIFF(uint8_t tiff);
    virtual uint16_t GetMagicNumber() const;
    virtual int16_t SetMagicNumber(uint16_t number);
    virtual uint32_t GetTiffHeaderOffset() const;

    // -- QelZTiffExifAccess.cpp: tags of one directory of each set. SearchAndDelete returns 1
    // when the tag is absent; the searches copy the first tag of the number.
    virtual int32_t GetIFDCount() const;
    virtual int32_t GetTagCount(int32_t ifd) const;
    virtual int16_t GetTag(QelZTiffExifTag* out, int32_t ifd, int32_t index) const;
    virtual int16_t SetTag(const QelZTiffExifTag& src, int32_t ifd, int32_t index);
    virtual int16_t SearchTag(QelZTiffExifTag* out, int32_t ifd, uint16_t number,
                              int32_t* foundIndex = nullptr) const;
    virtual int16_t InsertOrReplaceTag(const QelZTiffExifTag& tag, int32_t ifd);
    virtual int16_t InsertIfNoneTag(const QelZTiffExifTag& tag, int32_t ifd);
    virtual int16_t DeleteTag(int32_t ifd, int32_t index);
    virtual int16_t SearchAndDeleteTag(int32_t ifd, uint16_t number);
    virtual int32_t GetExifIFDCount() const;
    virtual int32_t GetExifTagCount(int32_t ifd) const;
    virtual int16_t GetExifTag(QelZTiffExifTag* out, int32_t ifd, int32_t index) const;
    virtual int16_t SetExifTag(const QelZTiffExifTag& src, int32_t ifd, int32_t index);
    virtual int16_t SearchExifTag(QelZTiffExifTag* out, int32_t ifd, uint16_t number,
                                  int32_t* foundIndex = nullptr) const;
    virtual int16_t InsertOrReplaceExifTag(const QelZTiffExifTag& tag, int32_t ifd);
    virtual int16_t InsertIfNoneExifTag(const QelZTiffExifTag& tag, int32_t ifd);
    virtual int16_t DeleteExifTag(int32_t ifd, int32_t index);
    virtual int16_t SearchAndDeleteExifTag(int32_t ifd, uint16_t number);
    virtual int32_t GetIOIFDCount() const;
    virtual int32_t GetIOTagCount(int32_t ifd) const;
    virtual int16_t GetIOTag(QelZTiffExifTag* out, int32_t ifd, int32_t index) const;
    virtual int16_t SetIOTag(const QelZTiffExifTag& src, int32_t ifd, int32_t index);
    virtual int16_t SearchIOTag(QelZTiffExifTag* out, int32_t ifd, uint16_t number,
                                int32_t* foundIndex = nullptr) const;
    virtual int16_t InsertOrReplaceIOTag(const QelZTiffExifTag& tag, int32_t ifd);
    virtual int16_t DeleteIOTag(int32_t ifd, int32_t index);
    virtual int16_t SearchAndDeleteIOTag(int32_t ifd, uint16_t number);
    virtual int32_t GetSubIFDCount() const;
    virtual int32_t GetSubTagCount(int32_t ifd) const;
    virtual int16_t GetSubTag(QelZTiffExifTag* out, int32_t ifd, int32_t index) const;
    virtual int16_t SetSubTag(const QelZTiffExifTag& src, int32_t ifd, int32_t index);
    virtual int16_t SearchSubTag(QelZTiffExifTag* out, int32_t ifd, uint16_t number,
                                 int32_t* foundIndex = nullptr) const;
    virtual int16_t InsertOrReplaceSubTag(const QelZTiffExifTag& tag, int32_t ifd);
    virtual int16_t DeleteSubTag(int32_t ifd, int32_t index);
    virtual int16_t SearchAndDeleteSubTag(int32_t ifd, uint16_t number);
    virtual int32_t GetGPSIFDCount() const;
    virtual int32_t GetGPSTagCount(int32_t ifd) const;
    virtual int16_t GetGPSTag(QelZTiffExifTag* out, int32_t ifd, int32_t index) const;
    virtual int16_t SetGPSTag(const QelZTiffExifTag& src, int32_t ifd, int32_t index);
    virtual int16_t SearchGPSTag(QelZTiffExifTag* out, int32_t ifd, uint16_t number,
                                 int32_t* foundIndex = nullptr) const;
    virtual int16_t InsertOrReplaceGPSTag(const QelZTiffExifTag& tag, int32_t ifd);
    virtual int16_t DeleteGPSTag(int32_t ifd, int32_t index);
    virtual int16_t SearchAndDeleteGPSTag(int32_t ifd, uint16_t number);
    // Value 0 of the tag converted as GetSingleValue does; -1 (output untouched) when missing.
    virtual int16_t SearchSingleValue(int32_t* value, int32_t ifd, uint16_t number) const;
    virtual int16_t SearchSingleValue(double* value, int32_t ifd, uint16_t number) const;

    // -- QelZTiffExifImageGetters.cpp: image structure of main directory ifd (markers when
    // missing).
    virtual int32_t GetNewSubFileType(int32_t ifd) const;
    // Fall back on the JPEG frame size for a JPEG file without the tag.
    virtual int32_t GetImageWidth(int32_t ifd) const;
    virtual int32_t GetImageLength(int32_t ifd) const;
    virtual int32_t GetBitsPerSample(int32_t ifd) const;
    virtual int32_t GetCompression(int32_t ifd) const;
    virtual int32_t GetPredictor(int32_t ifd) const;
    virtual int32_t GetPhotometricInterpretation(int32_t ifd) const;
    virtual int16_t GetMake(QelZString* out, int32_t ifd) const;
    virtual int16_t GetModel(QelZString* out, int32_t ifd) const;
    // LONG values, else SHORT values widened.
    virtual int16_t GetStripOffsets(QelZBuffer<uint32_t>* out, int32_t ifd) const;

    // -- QelZTiffExifOrientation.cpp: tag 274 of main directory ifd; -1 when missing.
    virtual QelZTiffExifTypeDefine::_ORIENTATION GetOrientation(int32_t ifd) const;
    // Replaces an existing tag 274 by a SHORT one; 1 with nothing changed when there is none.
    virtual int16_t ReplaceOrientation(QelZTiffExifTypeDefine::_ORIENTATION o, int32_t ifd);
    // Angle and mirror flag of GetOrientation(ifd); -1 for a value outside 1 to 8.
    virtual int16_t GetOrientation(int32_t* angle, uint8_t* mirror, int32_t ifd) const;
    // Sets tag 274 of main directory ifd (inserting it when missing).
    int16_t InsertOrReplaceOrientation(QelZTiffExifTypeDefine::_ORIENTATION o, int32_t ifd);

    // -- QelZTiffExifOrientation.cpp: the orientation algebra (class operations). Each
    // orientation mirrors the stored image left to right or not and then turns it clockwise
    // (1: 0, 2: mirror, 3: 180, 4: mirror 180, 5: mirror -90, 6: 90, 7: mirror 90, 8: -90
    // degrees). Every operation answers a value outside 1 to 8 with -1.
    static bool IsValidOrientation(QelZTiffExifTypeDefine::_ORIENTATION o);
    // a, then b.
    static QelZTiffExifTypeDefine::_ORIENTATION AddOrientation(
        QelZTiffExifTypeDefine::_ORIENTATION a, QelZTiffExifTypeDefine::_ORIENTATION b);
    static QelZTiffExifTypeDefine::_ORIENTATION ReverseOrientation(
        QelZTiffExifTypeDefine::_ORIENTATION o);
    // The d for which a, then d, equals b.
    static QelZTiffExifTypeDefine::_ORIENTATION DiffOrientation(
        QelZTiffExifTypeDefine::_ORIENTATION a, QelZTiffExifTypeDefine::_ORIENTATION b);
    // The value when it lies in 1 to 8; otherwise 1 when flag is set, else -1.
    static QelZTiffExifTypeDefine::_ORIENTATION ConvOrientation(int32_t value, uint8_t flag);
    // Angle (0, 90, 180 or -90) and mirror flag; either pointer may be null.
    static int16_t CalcOrientation(QelZTiffExifTypeDefine::_ORIENTATION o, int32_t* angle,
                                   uint8_t* mirror);
    // The orientation of an angle of 0, 90, 180, 270 or -90 with or without mirror.
    static QelZTiffExifTypeDefine::_ORIENTATION CalcOrientation(int32_t angle, uint8_t mirror);
    // Rectangle r of the stored frame f as it lies in the oriented frame.
    static _QELZRECT CalcRectOnOrientationConvert(const _QELZRECT& r, const _QELZRECT& f,
                                                  QelZTiffExifTypeDefine::_ORIENTATION o);
    // Point p of the stored rectangle as it lies in the oriented one, relative to its top-left
    // corner, plus the offset.
    static _QELZPOINT ConvPoint(const _QELZRECT& rect, const _QELZPOINT& p,
                                QelZTiffExifTypeDefine::_ORIENTATION o, const _QELZPOINT& offset);
    // The orientation's settings text ("TOPRIGHT_TO_BOTTOMRIGHT" for 6) under key; -1 without
    // a section or for a value outside 1 to 8, else SetItem's status.
    static int16_t WriteOrientation(class QelZIniFileIOSection* section, const char* key,
                                    QelZTiffExifTypeDefine::_ORIENTATION o);
    // The orientation named by the item's first word (cut at a blank, tab or comma), compared
    // by the platform's text identity; the default for anything else.
    static QelZTiffExifTypeDefine::_ORIENTATION ReadOrientation(
        const class QelZIniFileIOSection* section, const char* key,
        QelZTiffExifTypeDefine::_ORIENTATION defaultValue);

    virtual int32_t GetSamplesPerPixel(int32_t ifd) const;
    virtual int32_t GetRowsPerStrip(int32_t ifd) const;
    virtual int16_t GetStripByteCounts(QelZBuffer<uint32_t>* out, int32_t ifd) const;
    virtual int16_t GetMinSampleValue(QelZBuffer<uint16_t>* out, int32_t ifd) const;
    virtual int16_t GetMaxSampleValue(QelZBuffer<uint16_t>* out, int32_t ifd) const;
    virtual double GetXResolution(int32_t ifd) const;
    virtual double GetYResolution(int32_t ifd) const;
    virtual int32_t GetResolutionUnit(int32_t ifd) const;
    virtual QelZString GetSoftware(int32_t ifd) const;
    // -- QelZTiffExifAccess.cpp
    virtual int16_t InsertOrReplaceSoftware(const char* text, int32_t ifd);

    // -- QelZTiffExifDateText.cpp: tag 306 of main directory ifd (empty when missing); set to
    // the text, or to the current local date and time when text is null.
    virtual QelZString GetDateTime(int32_t ifd) const;
    virtual int16_t InsertOrReplaceDateTime(const char* text, int32_t ifd);

    // -- QelZTiffExifImageGetters.cpp
    virtual int32_t GetJpegInterchangeFormat(int32_t ifd) const;
    virtual int32_t GetJpegInterchangeFormatLength(int32_t ifd) const;
    // LONG values, or RATIONAL values as truncated quotients.
    virtual int16_t GetReferenceBlackWhite(QelZBuffer<uint32_t>* out, int32_t ifd) const;

    // -- QelZTiffExifGetters.cpp
    virtual int32_t GetExifIFDOffset(int32_t ifd) const;  // tag 34665 of main directory ifd
    virtual int32_t GetExifWhiteBalance(int32_t exifIfd) const;  // tag 41987 of that Exif IFD
    // -- QelZTiffExifLens.cpp: the attached maker-note reader's lens name when it has one,
    // else the name composed from the lens data kept by SetLensInfo (-1 without it).
    virtual int16_t GetLensName(QelZString* name, uint8_t option) const;
    // The "Lens" property of the XMP auxiliary schema in the model's XMP packet; 0 with the name
    // set (an empty value leaves it alone), or the first failing status.
    virtual int16_t GetLensNameFromXMP(QelZString* name) const;

    // -- QelZTiffExifExposure.cpp: exposure conversions and the standard series (class
    // operations; -10000000000.0 marks a missing value).
    //
    // F-number of an APEX aperture value: whole, third and half steps from 0 to 9 give the
    // standard series (1.0, 1.1, 1.2, 1.2, 1.4, ... 22), any other value 2^(Av/2).
    static double Cnv_APEX2FNumber(double av);
    // 2^(-Tv) seconds.
    static double Cnv_APEX2ExposureTime(double tv);
    static double Cnv_Gain2Ev(double gain);  // log2
    static double Cnv_Ev2Gain(double ev);    // 2^ev
    // The number behind the first character ("F5.6" gives 5.6); 0 when none follows.
    static double Cnv_StringToFNumber(const QelZString& text, int32_t unused);
    // Index of the entry of an ascending series nearest to x, neighbours split at their
    // geometric mean; -1 for an empty series, 0 for a negative count.
    static int32_t SearchNearest(const int32_t* values, int32_t count, double x);
    // The standard shutter speed nearest to t seconds as numerator / denominator: 1/n below
    // 0.275 s, tenths up to 61 s, whole seconds above; (0, 0) for t <= 0. A null series takes
    // the built-in one.
    static QelZTiffExifRational NormarizeShutterSpeed(double t,
                                                      const _QELZTIFFEXIFSHUTTERSPEEDTABLE* series);
    // Its text: "30", "1/250" (the prefix instead of "1/" when prefixFlag is set), "1,3" (or
    // with the given separator), "Bulb" for 1/0; empty for t <= 0.
    static QelZString NormarizeShutterSpeedString(double t,
                                                  const _QELZTIFFEXIFSHUTTERSPEEDTABLE* series,
                                                  uint8_t prefixFlag, const QelZString& prefix,
                                                  const char* separator);
    // The standard series offered to the user; nothing happens for a null buffer (-1). 0, or -1
    // when a buffer cannot be allocated.
    static int16_t GetShutterSpeedTable(QelZBuffer<QelZTiffExifRational>* speeds,
                                        QelZBuffer<QelZString>* texts);  // 70 rows
    static int16_t GetISOTable(QelZBuffer<int32_t>* out);                  // 39 speeds
    static int16_t GetF_NumberTable(QelZBuffer<double>* out);              // 41 F-numbers
    // A lens name such as "18-55mm F/3.5-5.6" or "50mm F/1.4"; the F-numbers are left out when
    // either is not positive. -1 with the name unchanged unless both focal lengths are positive.
    static int16_t GetLensName(QelZString* name, double focalMin, double focalMax, double fMin,
                               double fMax);
    // The 2 x 2 colour-filter codes (top-left, top-right, bottom-left, bottom-right) of a
    // layout 0 to 11; -1 with nothing written for another value.
    static int16_t ConvCFATopLeftColorTo2x2Array(QelZTiffExifTypeDefine::_TOPLEFTCOLOR value,
                                                 uint8_t out[4]);
    // -- QelZTiffExifDisplayText.cpp: numeric display texts (the mode does not change them).
    // "1/250  ", "1/2.0  ", "1.0 sec", "15  sec".
    static QelZString Cnv_ExposureTime2String(const double& t,
                                              QelZTiffExifTypeDefine::_FT_MARUME_MODE mode);
    // Style 0 "F5.6 ", "F16  ", "F0.95"; style 1 "F5.6", "F16"; other styles empty.
    static QelZString Cnv_FNumber2String(const double& f, QelZTiffExifTypeDefine::_FT_MARUME_MODE mode,
                                         int32_t style);
    // " 0.0EV", "+1.7EV", "-0.3EV".
    static QelZString Cnv_ExposureBiasValue2String(const double& ev,
                                                   QelZTiffExifTypeDefine::_FT_MARUME_MODE mode);
    // The 8-byte character-code prefixes of the Exif user comment.
    static const uint8_t s_pCCODE_UNDEFINED[8];
    static const uint8_t s_pCCODE_ASCII[8];
    static const uint8_t s_pCCODE_JIS[8];
    static const uint8_t s_pCCODE_UNICODE[8];

    // Standard exposure times from the fastest, each with its 7-character text ("1/8000 ",
    // "1.3 sec"); repeated rows are part of the table.
    struct _SHUTTERSPEED {
        double m_dSeconds;
        char m_Text[8];
    };
    static constexpr int32_t kShutterSpeedCount = 81;
    static const _SHUTTERSPEED m_ShutterSpeed[kShutterSpeedCount];

    // -- QelZTiffExifThumbnail.cpp
    virtual int16_t GetXMPMetadata(QelZBuffer<uint8_t>* out) const;
    virtual void SetXMPMetadata(const QelZBuffer<uint8_t>& packet);
    virtual uint8_t IsXMPMetadataExist() const;

    // -- QelZTiffExifAccess.cpp
    virtual int16_t InsertOrReplaceMake(const char* text, int32_t ifd);
    virtual int16_t InsertOrReplaceModel(const char* text, int32_t ifd);
    virtual int16_t SearchExifSingleValue(int32_t* value, int32_t ifd, uint16_t number) const;
    virtual int16_t SearchExifSingleValue(double* value, int32_t ifd, uint16_t number) const;

    // -- QelZTiffExifGetters.cpp: values of the first Exif IFD (markers when missing).
    //
    // Flash (tag 37385) fields beside the fired and return-light bits.
    enum _EXIF_FLASH_STORBEMODE : int32_t {  // bits 3-4
        EXIF_FLASH_STORBEMODE_UNKNOWN = 0,
        EXIF_FLASH_STORBEMODE_COMPULSORY_FIRING = 1,
        EXIF_FLASH_STORBEMODE_COMPULSORY_SUPPRESSION = 2,
        EXIF_FLASH_STORBEMODE_AUTO = 3,
    };
    enum _EXIF_FLASH_STORBEEXIST : int32_t {  // bit 5
        EXIF_FLASH_STORBE_EXIST = 0,
        EXIF_FLASH_STORBE_NOT_EXIST = 1,
    };
    enum _EXIF_FLASH_REDEYE : int32_t {  // bit 6
        EXIF_FLASH_REDEYE_NONE = 0,
        EXIF_FLASH_REDEYE_REDUCTION = 1,
    };
    virtual double GetExifExposureTime() const;
    // The first RATIONAL value; the record is written only on success (0, else -1).
    virtual int16_t GetExifExposureTime(QelZTiffExifRational* out) const;
    // -- QelZTiffExifDisplayText.cpp: display texts of the values (empty without a value). The
    // rounding mode never changes a text; the F-number style is 0 padded, 1 compact; english
    // 0 gives the Japanese texts (Shift-JIS).
    virtual QelZString GetStringExifExposureTime(QelZTiffExifTypeDefine::_FT_MARUME_MODE mode) const;
    // -- QelZTiffExifGetters.cpp
    virtual double GetExifFNumber() const;
    virtual QelZString GetStringExifFNumber(QelZTiffExifTypeDefine::_FT_MARUME_MODE mode,
                                            int32_t style) const;
    virtual int32_t GetExifExposureProgram() const;
    virtual QelZString GetStringExifExposureProgram(uint8_t english) const;
    virtual int32_t GetExifPixelXDimension() const;
    virtual int32_t GetExifPixelYDimension() const;
    virtual int32_t GetExifISOSpeedRatings() const;
    virtual QelZString GetStringExifISOSpeedRatings() const;  // "ISO100 "
    // Every byte of the UNDEFINED value ("0221"); empty for another type.
    virtual QelZString GetExifVersion() const;
    virtual QelZString GetExifDateTimeOriginal() const;
    virtual QelZString GetExifDateTimeDigitized() const;
    virtual double GetExifShutterSpeedValue() const;  // APEX Tv
    virtual int16_t GetExifShutterSpeedValue(QelZTiffExifSrational* out) const;
    virtual QelZString GetStringExifShutterSpeedValue(
        QelZTiffExifTypeDefine::_FT_MARUME_MODE mode) const;
    virtual double GetExifApertureValue() const;  // APEX Av
    virtual QelZString GetStringExifApertureValue(QelZTiffExifTypeDefine::_FT_MARUME_MODE mode,
                                                  int32_t style) const;
    virtual double GetExifExposureBiasValue() const;
    virtual QelZString GetStringExifExposureBiasValue(
        QelZTiffExifTypeDefine::_FT_MARUME_MODE mode) const;
    virtual double GetExifSubjectDistance() const;
    virtual QelZString GetStringExifSubjectDistance() const;  // "3.50m"
    virtual int32_t GetExifMeteringMode() const;
    virtual QelZString GetStringExifMeteringMode(uint8_t english) const;
    // Bits 0-2 of the flash value (fired and return light), the other fields through the
    // pointers that are not null; -1 with nothing written when the tag is missing.
    virtual int32_t GetExifFlash(_EXIF_FLASH_STORBEMODE* mode, _EXIF_FLASH_STORBEEXIST* exist,
                                 _EXIF_FLASH_REDEYE* redEye) const;
    virtual int32_t GetExifColorSpace() const;
    virtual QelZString GetStringExifFlash(uint8_t english) const;
    virtual double GetExifFocalLength() const;
    virtual QelZString GetStringExifFocalLength() const;  // "50.0mm"
    // The UNDEFINED bytes of tag 37510, character-code prefix included.
    virtual int16_t GetExifUserComment(QelZBuffer<uint8_t>* out) const;
    // The comment's bytes behind its 8-byte prefix up to the first zero byte, without
    // conversion; returns the character code of the prefix, or -1 with the text unchanged.
    virtual QelZTiffExifTypeDefine::_CCODE GetStringExifUserComment(QelZString* text) const;

    // -- QelZTiffExifAccess.cpp: tag 37510 in Exif IFD 0 with its 8-byte character-code prefix.
    virtual int16_t InsertOrReplaceStringExifUserComment(QelZTiffExifTypeDefine::_CCODE code,
                                                         const char* text);

    // -- QelZTiffExifGetters.cpp
    virtual QelZString GetExifSubSecTimeOriginal() const;
    virtual QelZString GetExifSubSecTimeDigitized() const;
    // Tag 41730: columns and rows (16-bit words in the file's byte order), then the pattern row
    // by row. Each pointer may be null. 0, or -1 when the value is missing or too short.
    virtual int16_t GetExifCFAPattern(int32_t* columns, int32_t* rows,
                                      QelZBuffer<uint8_t>* pattern) const;
    // The red-green-blue layout (0 to 3) of a 2 x 2 pattern; -1 for any other.
    virtual QelZTiffExifTypeDefine::_TOPLEFTCOLOR GetExifCFATopLeftColor() const;
    // 0, 1 or 2 as stored, 3 for any other stored value, -1 when missing.
    virtual int32_t GetExifExposureMode() const;
    // Numerator / denominator; 0 for a zero denominator.
    virtual double GetExifFocalPlaneXResolution() const;
    virtual int16_t GetExifFocalPlaneXResolution(QelZTiffExifRational* out) const;
    virtual double GetExifFocalPlaneYResolution() const;
    virtual int16_t GetExifFocalPlaneYResolution(QelZTiffExifRational* out) const;
    virtual int32_t GetExifFocalPlaneResolutionUnit() const;
    // ExposureTime when it lies in 0.00001 to 10000 s, else the time of ShutterSpeedValue
    // within the same bounds.
    virtual double GetExif_ExposureTime() const;
    virtual QelZString GetStringExif_ExposureTime(QelZTiffExifTypeDefine::_FT_MARUME_MODE mode) const;
    // FNumber when it lies in 0.1 to 100, else the F-number of ApertureValue within the same
    // bounds.
    virtual double GetExif_FNumber() const;
    virtual QelZString GetStringExif_FNumber(QelZTiffExifTypeDefine::_FT_MARUME_MODE mode,
                                             int32_t style) const;
    // -- QelZTiffExifDateText.cpp: DateTimeOriginal (DateTimeDigitized) for display:
    // "2008/05/01 10:00:00" with ".25" for the sub-second text 25; empty unless the text has
    // 19 characters; dates not separated by ":" stay as written.
    virtual QelZString GetExif_DateTimeOriginal() const;
    virtual QelZString GetExif_DateTimeDigitized() const;
    // -- QelZTiffExifDisplayText.cpp: fixed-width fields of rename patterns.
    // F-number and a blank (6 blanks without), exposure time and a blank (7 blanks without).
    virtual QelZString GetStringExifAP_AS(QelZTiffExifTypeDefine::_FT_MARUME_MODE mode) const;
    // "Manual    ", or a 3-character program code and the bias text (7 blanks without a bias
    // other than 0 within -9.9 to 9.9).
    virtual QelZString GetStringExifAP_EP(QelZTiffExifTypeDefine::_FT_MARUME_MODE mode) const;
    virtual QelZString GetStringExifAP_DT() const;  // GetExif_DateTimeOriginal()
    // The model, with the make in front unless the model begins with it.
    virtual QelZString GetStringExifAP_CN() const;
    virtual QelZString GetStringExifAP_FS(uint8_t english) const;  // six blanks without a flash
    // The message key of the flash state ("<@QMS_QELZ_EXIF_FLASH_ON@>").
    virtual QelZString GetStringExifAP_FS_ValueableString() const;
    virtual QelZString GetStringExifAP_FL() const;  // GetStringExifFocalLength()
    // -- QelZTiffExifGetters.cpp
    // Values of the first interoperability IFD.
    virtual QelZString GetIOIndex() const;
    virtual QelZString GetIOVersion() const;
    virtual int32_t GetIORelatedImageWidth() const;
    virtual int32_t GetIORelatedImageLength() const;
    // -- QelZTiffExifGetters.cpp (not virtual)
    int32_t GetSubJpegInterchangeFormatLength(int32_t ifd) const;
    QelZString GetExifImageUniqueID() const;
    // The UNDEFINED bytes of tag 37500; on success *position (when given) gets the tag's value
    // offset.
    int16_t GetExifMakerNote(QelZBuffer<uint8_t>* out, int32_t* position) const;
    // The APEX values from the virtual getters; a pointer may be null. Bv and Ev have no value
    // (-10000000000.0) unless Av, Tv and Sv all have one.
    void GetExif_AvTvSvBvEv(double* av, double* tv, double* sv, double* bv, double* ev) const;
    // -- QelZTiffExifLens.cpp: the lens data that GetLensName composes a name from; a maximum
    // that is not positive takes the minimum. SetLensInfoInternal changes the data of a const
    // model too (maker-note readers call it from their GetLensName).
    void SetLensInfo(double focalMin, double focalMax, double fMin, double fMax);
    void SetLensInfoInternal(double focalMin, double focalMax, double fMin, double fMax) const;

    // -- QelZTiffExifAccess.cpp
    virtual int16_t SearchSubSingleValue(int32_t* value, int32_t ifd, uint16_t number) const;
    virtual int16_t SearchSubSingleValue(double* value, int32_t ifd, uint16_t number) const;
    // -- QelZTiffExifGetters.cpp: sub-image directory ifd.
    virtual int32_t GetSubNewSubFileType(int32_t ifd) const;
    virtual int32_t GetSubImageWidth(int32_t ifd) const;
    virtual int32_t GetSubImageLength(int32_t ifd) const;
    virtual int32_t GetSubBitsPerSample(int32_t ifd) const;
    virtual int32_t GetSubCompression(int32_t ifd) const;
    virtual int32_t GetSubPhotometricInterpretation(int32_t ifd) const;
    virtual int16_t GetSubStripOffsets(QelZBuffer<uint32_t>* out, int32_t ifd) const;  // LONG
    virtual int32_t GetSubSamplesPerPixel(int32_t ifd) const;
    virtual int32_t GetSubRowsPerStrip(int32_t ifd) const;
    virtual int16_t GetSubStripByteCounts(QelZBuffer<uint32_t>* out, int32_t ifd) const;  // LONG
    // -- QelZTiffExifOrientation.cpp: tag 274 of sub-image directory ifd; -1 when missing.
    virtual QelZTiffExifTypeDefine::_ORIENTATION GetSubOrientation(int32_t ifd) const;
    // -- QelZTiffExifGetters.cpp
    virtual int32_t GetSubJpegInterchangeFormat(int32_t ifd) const;
    // Tag 33421 with exactly two SHORT values: rows, then columns.
    virtual int16_t GetSubCFARepeatPatternDim(int32_t* columns, int32_t* rows, int32_t ifd) const;
    virtual int16_t GetSubCFAPattern(QelZBuffer<uint8_t>* out, int32_t ifd) const;  // BYTE
    virtual QelZTiffExifTypeDefine::_TOPLEFTCOLOR GetSubCFATopLeftColor(int32_t ifd) const;
    // -- QelZTiffExifGetters.cpp: values of the first GPS IFD.
    // The first 4 bytes of the BYTE tag 0; -1 for fewer.
    virtual int16_t GetGPSVerisonID(uint8_t out[4]) const;
    // -- QelZTiffExifDisplayText.cpp: "2.2.0.0".
    virtual QelZString GetStringGPSVersionID() const;
    // -- QelZTiffExifGetters.cpp
    // 0 north, 1 south, -1 otherwise; the degrees carry no sign.
    virtual int32_t GetGPSLatitudeRef() const;
    virtual int16_t GetGPSLatitudeRef(QelZString* out) const;
    // Degrees, minutes and seconds of the first three rationals (0 for a zero denominator).
    virtual int16_t GetGPSLatitude(double* degrees, double* minutes, double* seconds) const;
    virtual int16_t GetGPSLatitude(QelZBuffer<QelZTiffExifRational>* out) const;
    // -- QelZTiffExifDisplayText.cpp: the reference word, then degrees, minutes and seconds
    // with the Shift-JIS degree, minute and second signs.
    virtual QelZString GetStringGPSLatitude(uint8_t english) const;
    // -- QelZTiffExifGetters.cpp
    // 0 east, 1 west, -1 otherwise.
    virtual int32_t GetGPSLongitudeRef() const;
    virtual int16_t GetGPSLongitudeRef(QelZString* out) const;
    virtual int16_t GetGPSLongitude(double* degrees, double* minutes, double* seconds) const;
    virtual int16_t GetGPSLongitude(QelZBuffer<QelZTiffExifRational>* out) const;
    virtual QelZString GetStringGPSLongitude(uint8_t english) const;  // DisplayText.cpp
    // 0 above sea level, 1 below, -1 missing or another value.
    virtual int32_t GetGPSAltitudeRef() const;
    virtual double GetGPSAltitude() const;  // metres; 0 for a zero denominator
    // -- QelZTiffExifDisplayText.cpp: the altitude above sea level; empty below it.
    virtual QelZString GetStringGPSAltitude(uint8_t english) const;
    // -- QelZTiffExifGetters.cpp
    // 1 sRGB, 2 Adobe RGB, -1 not determined: the interoperability index of a JPEG file, the
    // Exif colour space, then the white point and primaries of IFD0.
    virtual int32_t JudgeColorSpace() const;
    virtual int32_t GetColorSpace4Develop() const;  // JudgeColorSpace()

    // -- QelZTiffExifDump.cpp: the text dump of the header facts, every tag of the main, Exif,
    // interoperability and sub-image directories, the XMP packet of IFD0 and the thumbnail and
    // IPTC state; a model holding a maker-note model dumps through that one. 0.
    virtual int16_t Dump(DumpPutsFunc puts, void* context) const;
    // The byte ranges of the stream in file order with the gaps between them (previewed and
    // searched for embedded JPEG streams when the stream is given) and, for a JPEG file, where
    // its marker segments end. MakeDumpMapping's status.
    virtual int16_t DumpMapping(DumpPutsFunc puts, void* context, QelZStorage* stream) const;
    // Writes the dump into the file named by the path text (replacing it); the file's or the
    // dump's status.
    virtual int16_t DumpToTextFile(const void* path);
    // A put function writing each piece to the QelZStorage given as context.
    static void PutsFuncForDumpToTextFile(const char* text, void* context);
    // Records one directory's entry count, entries, next-directory pointer and outside values;
    // big is the byte order the directory was read in. 0.
    static int16_t MakeDumpMappingIFD(QelZMapAnalize* map, const QelZTiffExifIFD* ifd, const char* name,
                                      int32_t originOffset,
                                      const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table,
                                      uint8_t big = 1);
    // Records one directory's strips and JPEG streams (LONG offsets and counts only). 0.
    static int16_t MakeDumpMappingIFDImage(QelZMapAnalize* map, const QelZTiffExifIFD* ifd,
                                           const char* name, int32_t originOffset);

    // -- QelZTiffExifRead.cpp: header, main chain and optionally the Exif directories only.
    virtual int16_t Read4IFDCheck(QelZStorage* s, _QELZBOOL bigWithoutMark, uint8_t readExif);
    // -- QelZTiffExifTagList.cpp
    virtual int16_t EraseMorvelinInfo4Jpeg();
    virtual int16_t EraseMorvelinInfo4Tiff();
    // -- QelZTiffExifThumbnail.cpp
    virtual uint8_t GetScreennailForDNG() const;
    virtual int16_t SetScreennailForDNG(uint8_t flag, const QelZBuffer<uint8_t>& data,
                                        const QelZTiffExifIFD& ifd);
    // -- QelZTiffExifRead.cpp
    virtual int16_t GetValidDataLangth(int32_t* out) const;
    // -- QelZTiffExif.cpp: a hook for subclasses; the base does nothing and returns 0.
    virtual int16_t ValidateTiffExif();
    // -- QelZTiffExifRead.cpp
    virtual int16_t IsValidTIFF(QelZStorage* s, int32_t* validLength);
    // -- QelZTiffExif.cpp
    virtual int16_t SetTiffExifMakerNote(QelZObjContainer<QelZTiffExifWithMakerNote>& holder);
    virtual QelZObjContainer<QelZTiffExifWithMakerNote>& GetTiffExifMakerNote();
    virtual const QelZObjContainer<QelZTiffExifWithMakerNote>& GetTiffExifMakerNote() const;
    virtual void SetFileKind(QelZPathSpecTypeDefine::_FILEKIND_ID kind);
    virtual QelZPathSpecTypeDefine::_FILEKIND_ID GetFileKind() const;
    virtual void SetAppFileKind(QelZPathSpecTypeDefine::_APPFILEKIND_ID kind);
    virtual QelZPathSpecTypeDefine::_APPFILEKIND_ID GetAppFileKind() const;
    // -- QelZTiffExifMakerNoteHook.cpp
    virtual int16_t EnableReadMakerNote(uint8_t enable);
    virtual uint8_t IsReadMakerNote() const;
    // The plain model asks the maker-note factory for the camera's reader and attaches it;
    // always 0.
    virtual int16_t ReadMakerNote(QelZStorage* s);
    // -- QelZTiffExifTagList.cpp: drops GPS and sub directories, main directories from IFD2 on,
    // Exif directories from the second on, then the empty tags.
    virtual int16_t EraseMorvelinInfoCommon();

    // ---- Non-virtual operations ----

    // -- QelZTiffExifRead.cpp: 0 when the bytes start "MM" 42 or "II" 42.
    static int16_t PreCheckTIFF(const QelZBuffer<uint8_t>& head);

    // -- QelZTiffExifAccess.cpp: mutable pointers to stored directories (null for a bad index).
    QelZTiffExifIFD* GetIFDPtr(int32_t* tiffHeaderOffset, int32_t ifd);
    QelZTiffExifIFD* GetExifIFDPtr(int32_t* tiffHeaderOffset, int32_t ifd);
    QelZTiffExifIFD* GetIOIFDPtr(int32_t* tiffHeaderOffset, int32_t ifd);
    QelZTiffExifIFD* GetSubIFDPtr(int32_t* tiffHeaderOffset, int32_t ifd);
    QelZTiffExifIFD* GetGPSIFDPtr(int32_t* tiffHeaderOffset, int32_t ifd);
    // Deletes the directories without tags (last to first); the number deleted.
    int32_t DeleteCountZeroIFD();
    int32_t DeleteCountZeroExifIFD();
    int32_t DeleteCountZeroIOIFD();
    int32_t DeleteCountZeroSubIFD();
    int32_t DeleteCountZeroGPSIFD();
    int32_t DeleteCountZeroAllIFD();
    // Deletes the tags without values; the number deleted.
    int32_t DeleteCountZeroTags(int32_t ifd);
    int32_t DeleteCountZeroTagsAll();
    int32_t DeleteExifCountZeroTags(int32_t ifd);
    int32_t DeleteExifCountZeroTagsAll();
    int32_t DeleteIOCountZeroTags(int32_t ifd);
    int32_t DeleteIOCountZeroTagsAll();
    int32_t DeleteGPSCountZeroTags(int32_t ifd);
    int32_t DeleteGPSCountZeroTagsAll();

    // -- QelZTiffExifTagList.cpp
    // Deletes from main directory ifd every tag whose number is not in list. -1 for a bad ifd,
    // -99 when a tag cannot be read.
    int16_t ValidateTag(const QelZTiffExifTagList& list, int32_t ifd);
    // Deletes the DNG tags from main directory ifd; always 0.
    int16_t DeleteDNGTags(int32_t ifd);

protected:
    // -- QelZTiffExifWrite.cpp: the routine of the three direct tag writers.
    int16_t DirectWriteTagInternal(QelZStorage* s, const QelZTiffExifTag& tag, int32_t ifd,
                                   uint8_t exif, uint8_t sub);
    // -- QelZTiffExifRead.cpp: the steps of Read behind the JPEG segments.
    int16_t ReadTiffData(QelZStorage* s);
    int16_t ReadIFD1Image(QelZStorage* s);
    int16_t ReadFinish(QelZStorage* s);
    // -- QelZTiffExifWrite.cpp: what the writer writes and where, after the tag changes it makes
    // before writing (strict 0: the size calculation, which passes over failing blocks).
    struct WriteLayout;
    int16_t PrepareWrite(uint8_t strict, WriteLayout* layout);

    // Members, in declaration order.
    bool m_bWriteIFD0Image;
    bool m_bIFD0ImageIsJpeg;
    int32_t m_nIFD0ImageWidth;
    int32_t m_nIFD0ImageHeight;
    QelZBuffer<uint8_t> m_IFD0ImageData;
    bool m_bCustomize;
    bool m_bIFD1ImageIsJpeg;
    int32_t m_nIFD1ImageWidth;
    int32_t m_nIFD1ImageHeight;
    QelZBuffer<uint8_t> m_IFD1ImageData;
    QelZIptcRecord* m_pIptcRecord;  // owned
    bool m_bIPTCRecordLONG;
    QelZBuffer<uint8_t> m_ICCProfile;
    QelZBuffer<uint8_t> m_XMPMetadata;
    bool m_bReadIOIFD;
    bool m_bReadSubIFD;
    const QelZTiffExifTypeDefine::_TAG_STRING_TBL* m_pTagDumpStringTbl;  // not owned
    QelZObjContainer<QelZTiffExifWithMakerNote> m_TiffExifMakerNote;
    QelZPathSpecTypeDefine::_FILEKIND_ID m_FileKind;
    QelZPathSpecTypeDefine::_APPFILEKIND_ID m_AppFileKind;
    bool m_bReadMakerNote;
    double m_dLensFocalLengthMin;
    double m_dLensFocalLengthMax;
    double m_dLensFNumberMin;
    double m_dLensFNumberMax;
    bool m_bIndeanBig;
    bool m_bTIFF;
    uint16_t m_nMagicNumber;
    int32_t m_nJpegSOIOffset;
    int32_t m_nExifApp1Offset;
    int32_t m_nExifApp1Size;
    int32_t m_nJpegImageWidth;
    int32_t m_nJpegImageLength;
    // The five sets; each count is its list's length.
    QelZTiffExifIFDList m_IFDList;
    QelZTiffExifIFDList m_ExifIFDList;
    QelZTiffExifIFDList m_IOIFDList;
    QelZTiffExifIFDList m_SubIFDList;
    QelZTiffExifIFDList m_GPSIFDList;
    uint32_t m_nTiffHeaderOffset;
    QelZColorProfile m_Profile;
    bool m_bScreennailForDNG;
    QelZBuffer<uint8_t> m_ScreennailForDNGData;
    QelZTiffExifIFD m_ScreennailForDNGIFD;
    // Set by Write: the tags' value positions now describe the stream written, so the direct
    // tag writers refuse to patch the file that was read. Cleared by reading.
    bool m_bOffsetsRebased;
};
