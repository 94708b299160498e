// The document: the root node of a tree, its name table, whitespace rule and
// code page, its factories, and every text load and save path; also the
// library-wide settings and the start-up of the unit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "rtl/Format.h"
#include "xml/xmltree_nodes.h"

namespace rtl { class TStream; }

namespace xml {

class TBinXmlReader;

// ---- library-wide settings, fixed at start-up
extern bool DefaultPreserveWhiteSpace;   // False
extern std::string DefaultEncoding;      // "utf-8"
extern std::string DefaultIndentText;    // one tab
extern bool IgnoreChildText;             // True: an element's text leaves out child elements
extern bool LoadUTF8AsWideString;        // False: UTF-8 text stays bytes

using tEncodingToCodePage = uint16_t (*)(const std::string& anEncoding);
// "UTF-8" 65001, "Windows-1251" 1251, "IBM866" and "CP866" 866, any case; else 0.
uint16_t DefEncodingToCodePage(const std::string& anEncoding);
extern tEncodingToCodePage EncodingToCodePage;

// The default name table, held by the unit from start-up to shut-down (a
// plain pointer, so no static destructor can release it out of order).
extern TXmlNameTable* DefaultNameTableImpl;
inline IXmlNameTable DefaultNameTable() { return IXmlNameTable(DefaultNameTableImpl); }
extern rtl::TFormatSettings XMLFormatSettings;

inline constexpr const char BinXmlSignature[] = "< binary-xml >";
inline constexpr int32_t BinXmlSignatureSize = 14;
bool XmlIsInBinaryFormat(const std::string& aXML) noexcept;

// Start-up: the default name table (4096 buckets), the encoding map, "." as
// the decimal separator, the Variant text for Format. Shut-down releases the table.
void InitModule_xmltree();
void DoneModule_xmltree();

// Supplies the content of an empty element while a document is written.
using TGetBodyCallback = std::function<void(const IXmlElement& anElement, std::string& aBody)>;

class TXmlDocument : public TXmlNode {
public:
  // Given the default table (or none), the document makes a table of its own
  // with 4096 buckets; any other table is shared.
  explicit TXmlDocument(TXmlNameTable* aNames = nullptr);

  int32_t Get_NodeNameID() const override { return Names().XmlDocumentNameID(); }
  int32_t Get_NodeType() const override { return NODE_DOCUMENT; }
  std::string Get_Text() const override;
  void Set_Text(const std::string& aText) override;

  IXmlElement Get_DocumentElement() const;
  // The "encoding" attribute of the first child, else DefaultEncoding.
  std::string Get_Encoding();
  // Cached code page of the encoding (0 for a name outside the map).
  int CodePage();
  bool Get_PreserveWhiteSpace() const noexcept { return FPreserveWhiteSpace; }
  void Set_PreserveWhiteSpace(bool aValue) noexcept { FPreserveWhiteSpace = aValue; }

  IXmlElement NewDocument(const std::string& aVersion, const std::string& anEncoding, int32_t aRootElementNameID);
  IXmlElement NewDocument(const std::string& aVersion, const std::string& anEncoding, const std::string& aRootElementName);

  IXmlElement CreateElement(int32_t aNameID);
  IXmlElement CreateElement(const std::string& aName);
  IXmlText CreateText(const std::string& aData);
  IXmlCDATASection CreateCDATASection(const std::string& aData);
  IXmlComment CreateComment(const std::string& aData);
  IXmlProcessingInstruction CreateProcessingInstruction(const std::string& aTarget, const std::string& aData);
  IXmlProcessingInstruction CreateProcessingInstruction(int32_t aTargetID, const std::string& aData);

  // Replaces the content with the parsed text; XmlTreeException "Error: no
  // root element" when no element results. The nodes read before an error stay.
  void LoadXML(const std::string& aXML);
  // Binary XML (xmltree_binary_document.cpp): the content and a new name
  // table of 4096 buckets are read from the bytes; no root test.
  void LoadBinaryXML(const std::string& aXML);
  // From the stream's position to its end (binary XML when it begins with
  // the signature); a file is read with others allowed to read, not write.
  void Load(rtl::TStream& aStream);
  void Load(const std::string& aFileName);
  // A resource of this library's own module; a missing or empty one leaves
  // the document as it is.
  void LoadResource(const char* aType, const char* aName);

  // The XML text in one write, nothing for an empty text; no byte-order mark.
  void Save(rtl::TStream& aStream);
  // Creates the file, or replaces the whole content of an existing one.
  void Save(const std::string& aFileName);
  void SaveWithElementBody(rtl::TStream& aStream, const TGetBodyCallback& aGetBodyCallback,
                           const std::string& aTagToWriteIn);

  // Binary XML of the whole document: as a string with options 0, or to a
  // stream or a new file with the options given.
  std::string Get_BinaryXML();
  void SaveBinary(rtl::TStream& aStream, uint32_t anOptions);
  void SaveBinary(const std::string& aFileName, uint32_t anOptions);

  // The XML text with the element-body hook set for one write.
  std::string GetXMLWithElementBody(const TGetBodyCallback& aGetBodyCallback, const std::string& aTagToWriteIn);

  // Writer state, at rest between writes (0, empty, 0).
  mutable int32_t FGetXMLIntend = 0;
  mutable TGetBodyCallback ToWriteInEmptyXMLDocumentProc;
  mutable std::string EmptyXMLDocumentElementToWriteIn;
  mutable int32_t WriteBodyLevel = 0;

protected:
  IXmlNode DoCloneNode(bool aDeep, int32_t aDepth) const override;
  void WriteXML(TXmlWriter& aWriter, std::string& aOut) const override;

private:
  void ClearContent();
  // A new name table, then the names and the content from the reader.
  void LoadBinaryContent(TBinXmlReader& aReader);

  bool FPreserveWhiteSpace;
  int32_t fCodePage = 0;
};

// A document with a name table of its own, loaded from XML text.
IXmlDocument LoadXmlDocumentFromXML(const std::string& aXML);

}  // namespace xml
