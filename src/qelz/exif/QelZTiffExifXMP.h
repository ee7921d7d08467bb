// The XMP packet model: a TIFF/Exif model (with the maker-note hook layer, which it leaves empty)
// that parses an XMP packet. The simple properties of the tiff: and exif: namespaces whose names
// are TIFF or Exif tag names become tags of IFD 0 and of the Exif directory; a few further
// properties are kept as text (the creator tool and the create date of the XMP basic namespace,
// the lens of the auxiliary namespace and the "Flags" property of the Leaf namespace). No full
// XMP implementation stands behind the model: the generic array, struct and delete operations
// answer -1.
//
// The packet is parsed with expat. A document type declaration (and with it every entity
// declaration and external entity) is refused, so parsing never expands or fetches anything.
#pragma once

#include <cstdint>
#include <string>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZString.h"

class QelZStorage;

class QelZTiffExifXMP : public QelZTiffExifWithMakerNote {
public:
    static const char kNamespaceXMP[];   // "http://ns.adobe.com/xap/1.0/"
    static const char kNamespaceAux[];   // "http://ns.adobe.com/exif/1.0/aux/"
    static const char kNamespaceTIFF[];  // "http://ns.adobe.com/tiff/1.0/"
    static const char kNamespaceExif[];  // "http://ns.adobe.com/exif/1.0/"
    static const char kNamespaceLeaf[];  // the Leaf backs' namespace

    // The largest packet read from a stream.
    static constexpr int32_t kMaxPacketBytes = 64 * 1024 * 1024;

    // Statuses of Read.
    enum : int16_t {
        kErrEmpty = -1,      // no packet (or no bytes before its first NUL)
        kErrMalformed = -2,  // not well-formed XML
        kErrRefused = -3,    // a document type declaration, entity declaration or external entity
        kErrMemory = -4,
    };

    QelZTiffExifXMP();
    QelZTiffExifXMP(const QelZTiffExifXMP& src);
    QelZTiffExifXMP& operator=(const QelZTiffExifXMP& src);
    ~QelZTiffExifXMP() override;

    QelZTiffExif* Dup() const override;

    // Parses the packet (up to its first NUL byte) into the model: the tags of IFD 0 and the Exif
    // directory and the kept properties replace what the model held. 0, or a negative status
    // (above) with the model left empty.
    int16_t Read(const QelZBuffer<unsigned char>& packet);
    int16_t Read(const void* bytes, int32_t length);
    // The packet is the stream's bytes from its position to its end (at most kMaxPacketBytes).
    int16_t Read(QelZStorage* s) override;

    // The value of a kept property (namespace URI, property name with or without a prefix):
    // 0 with the text; -1 for any other property or one the packet did not hold.
    int16_t GetProperty(const QelZString& ns, const QelZString& name, QelZString& value) const;
    // Stores the lens of the auxiliary namespace ("Lens" or "lens"): 0; -1 for any other.
    int16_t SetProperty(const QelZString& ns, const QelZString& name, const QelZString& value);
    // Removes the lens of the auxiliary namespace (0, also when none was set); -1 for any other.
    int16_t DeleteProperty(const QelZString& ns, const QelZString& name);
    // A well-formed packet holding the kept properties; 0, or -1 when it cannot be allocated.
    int16_t SerializeToBuffer(QelZBuffer<unsigned char>& out) const;

    // The generic operations of a full XMP implementation; there is none, so each answers -1.
    // Array options: 512 unordered, 1024 ordered, 2048 alternative; items count from 1.
    int16_t GetArrayItem(const QelZString& ns, const QelZString& name, int32_t index, QelZString& out,
                         uint32_t* options) const;
    int16_t AppendArrayItem(const QelZString& ns, const QelZString& name, uint32_t arrayOptions,
                            const QelZString& value, uint32_t itemOptions);
    int16_t SeparateArrayItems(const QelZString& ns, const QelZString& name, uint32_t arrayOptions,
                               const QelZString& text);
    int16_t CatenateArrayItems(const QelZString& ns, const QelZString& name, const QelZString& separator,
                               const QelZString& quotes, uint32_t options, QelZString& out) const;
    int16_t GetStructField(const QelZString& ns, const QelZString& structName, const QelZString& fieldNs,
                           const QelZString& fieldName, QelZString& out, uint32_t* options) const;
    int16_t SetStructField(const QelZString& ns, const QelZString& structName, const QelZString& fieldNs,
                           const QelZString& fieldName, const QelZString& value, uint32_t options);
    int16_t DeleteStructField(const QelZString& ns, const QelZString& structName, const QelZString& fieldNs,
                              const QelZString& fieldName);

    // ---- Maker-note hooks: a packet has no maker note ----
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    int32_t GetMakerNoteHeaderBytes() const override;
    int16_t MakeMakerNoteHeader(void* out) const override;
    int16_t ReadMakerNote(QelZStorage* s) override;

    // The kept properties (also used by the parser).
    struct Kept {
        bool hasCreatorTool = false, hasCreateDate = false, hasLens = false, hasFlags = false;
        std::string creatorTool, createDate, lens, flags;
    };

private:
    Kept m_Kept;
};
