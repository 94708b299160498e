/*
 * Builds, loads, copies and saves whole XML documents, and sets up the library-wide defaults they
 * start from. A text load empties the tree, parses into the document's own child list and name
 * table, then tests for a root element; input that begins with the binary signature goes to the
 * binary reader instead. The file and resource forms only fetch bytes and hand them to the stream
 * or string form. Text saves build the complete XML in memory before writing it. The cached code
 * page belongs to the current content, so replacing that content resets it.
 */
#include "xml/xmltree_document.h"

#include <cstring>
#include <utility>

#include "rtl/Streams.h"
#include "rtl/StrUtils.h"
#include "rtl/VarConv.h"
#include "rtl/os/ModuleResource.h"
#include "rtl/os/Os.h"
#include "xml/xmltree_binary.h"
#include "xml/xmltree_internal.h"
#include "xml/xmltree_parser.h"
#include "xml/xmltree_values.h"

namespace xml {

bool DefaultPreserveWhiteSpace = false;
std::string DefaultEncoding = "utf-8";
std::string DefaultIndentText = "\t";
bool IgnoreChildText = true;
bool LoadUTF8AsWideString = false;
tEncodingToCodePage EncodingToCodePage = &DefEncodingToCodePage;
constinit TXmlNameTable* DefaultNameTableImpl = nullptr;
// Constant-initialised: the library's start-up may run before dynamic initialisers.
// Clang before 15 cannot evaluate libstdc++'s std::string at compile time; only
// the fuzz build uses it, and there the unit starts after static initialisation.
#if defined(__clang__) && __clang_major__ < 15
rtl::TFormatSettings XMLFormatSettings{};
#else
constinit rtl::TFormatSettings XMLFormatSettings{};
#endif

namespace {
constexpr int32_t kOwnTableBuckets = 4096;
constexpr int32_t kStreamBufferSize = 65536;

}  // namespace

uint16_t DefEncodingToCodePage(const std::string& anEncoding) {
  if (rtl::SameText(anEncoding, "UTF-8")) return 65001;
  if (rtl::SameText(anEncoding, "Windows-1251")) return 1251;
  if (rtl::SameText(anEncoding, "IBM866") || rtl::SameText(anEncoding, "CP866")) return 866;
  return 0;
}

// The length is tested first, so memcmp never reads past a string shorter than the 14 signature
// bytes.
bool XmlIsInBinaryFormat(const std::string& aXML) noexcept {
  return aXML.size() >= static_cast<size_t>(BinXmlSignatureSize) &&
         std::memcmp(aXML.data(), BinXmlSignature, static_cast<size_t>(BinXmlSignatureSize)) == 0;
}

void InitModule_xmltree() {
  // A repeated start-up keeps the existing table, since documents may compare against its address;
  // the settings below are set again each time.
  if (!DefaultNameTableImpl) {
    DefaultNameTableImpl = new TXmlNameTable(kOwnTableBuckets);
    DefaultNameTableImpl->AddRef();
  }
  // Start-up overwrites whatever map was installed before it, so a custom one has to be assigned
  // afterwards.
  EncodingToCodePage = &DefEncodingToCodePage;
  XMLFormatSettings = rtl::TFormatSettings{};
  XMLFormatSettings.DecimalSeparator = '.';
  rtl::InstallVariantFormat();
  SetTimeZoneBiasSource(&rtl::os::TimeZoneBiasMinutes);
}

void DoneModule_xmltree() {
  // The pointer is cleared before the reference taken at start-up is released, so a second
  // shut-down finds null and releases nothing.
  if (TXmlNameTable* table = std::exchange(DefaultNameTableImpl, nullptr)) table->Release();
}

namespace {
TXmlNameTable* ChooseTable(TXmlNameTable* aNames) {
  // The default table is replaced by a fresh one, so a document's names don't pile up in the table
  // the whole library shares.
  if (!aNames || aNames == DefaultNameTableImpl) return new TXmlNameTable(kOwnTableBuckets);
  return aNames;
}
}  // namespace

// The whitespace default is copied here; changing DefaultPreserveWhiteSpace later affects only
// documents made after that.
TXmlDocument::TXmlDocument(TXmlNameTable* aNames)
    : TXmlNode(ChooseTable(aNames)), FPreserveWhiteSpace(DefaultPreserveWhiteSpace) {}

// Joins the non-empty pieces with one space: text "a", a comment and CDATA "b" give "a b". Child
// elements contribute only while IgnoreChildText is false.
std::string TXmlDocument::Get_Text() const {
  std::string result;
  for (size_t i = 0; i < FKids.size(); ++i) {
    const TXmlNode* c = FKids[i];
    const int32_t type = c->Get_NodeType();
    if (type != NODE_TEXT && type != NODE_CDATA_SECTION && !(type == NODE_ELEMENT && !IgnoreChildText)) continue;
    const std::string piece = c->Get_Text();
    if (piece.empty()) continue;
    if (!result.empty()) result += ' ';
    result += piece;
  }
  return result;
}

void TXmlDocument::Set_Text(const std::string& aText) {
  RemoveAllChilds();
  AppendText(aText);
}

// Skips declarations, comments and other non-element children, and gives null when there is no
// element; the root test of the loads relies on that null.
IXmlElement TXmlDocument::Get_DocumentElement() const {
  for (size_t i = 0; i < FKids.size(); ++i) {
    TXmlNode* c = FKids[i];
    if (c->Get_NodeType() == NODE_ELEMENT) return c->AsElement();
  }
  return nullptr;
}

std::string TXmlDocument::Get_Encoding() {
  if (FKids.empty()) return DefaultEncoding;
  return FKids[0]->GetAttr("encoding", DefaultEncoding);
}

int TXmlDocument::CodePage() {
  // 0 means not yet known, so an encoding outside the map is looked up again on each call, while a
  // mapped one, such as 65001 for "utf-8", is kept.
  if (fCodePage == 0) fCodePage = EncodingToCodePage(Get_Encoding());
  return fCodePage;
}

IXmlElement TXmlDocument::NewDocument(const std::string& aVersion, const std::string& anEncoding, int32_t aRootID) {
  fCodePage = 0;
  RemoveAllChilds();
  // The declaration has to be appended before the root, because Get_Encoding asks only the first
  // child. With an empty anEncoding it carries DefaultEncoding.
  IXmlProcessingInstruction decl = AppendProcessingInstruction(Names().XmlID(), std::string());
  decl->SetAttr("version", aVersion);
  decl->SetAttr("encoding", anEncoding.empty() ? DefaultEncoding : anEncoding);
  return AppendElement(aRootID);
}

IXmlElement TXmlDocument::NewDocument(const std::string& aVersion, const std::string& anEncoding,
                                      const std::string& aRootElementName) {
  return NewDocument(aVersion, anEncoding, Names().GetID(aRootElementName, false));
}

// The new node is not attached to the tree. aNameID must come from this document's name table, as
// the element is created on that table.
IXmlElement TXmlDocument::CreateElement(int32_t aNameID) { return IXmlElement(new TXmlElement(&Names(), aNameID)); }

IXmlElement TXmlDocument::CreateElement(const std::string& aName) {
  return CreateElement(Names().GetID(aName, false));
}

IXmlText TXmlDocument::CreateText(const std::string& aData) { return IXmlText(new TXmlText(&Names(), Variant(aData))); }

IXmlCDATASection TXmlDocument::CreateCDATASection(const std::string& aData) {
  return IXmlCDATASection(new TXmlCDATASection(&Names(), aData));
}

IXmlComment TXmlDocument::CreateComment(const std::string& aData) {
  return IXmlComment(new TXmlComment(&Names(), aData));
}

IXmlProcessingInstruction TXmlDocument::CreateProcessingInstruction(const std::string& aTarget,
                                                                    const std::string& aData) {
  return CreateProcessingInstruction(Names().GetID(aTarget, false), aData);
}

IXmlProcessingInstruction TXmlDocument::CreateProcessingInstruction(int32_t aTargetID, const std::string& aData) {
  return IXmlProcessingInstruction(new TXmlProcessingInstruction(&Names(), aTargetID, aData));
}

void TXmlDocument::ClearContent() {
  RemoveAllChilds();
  RemoveAllAttrs();
  fCodePage = 0;
}

void TXmlDocument::LoadXML(const std::string& aXML) {
  if (XmlIsInBinaryFormat(aXML)) {
    LoadBinaryXML(aXML);
  } else {
    ClearContent();
    TXmlStrSource source(aXML);
    GetChilds().ParseXML(source, &Names(), FPreserveWhiteSpace);
  }
  // Tested after either branch, so binary content passed as a string needs a root element too. The
  // new content is already in place when this throws.
  if (!Get_DocumentElement()) throw XmlTreeException("Error: no root element");
}

void TXmlDocument::Load(rtl::TStream& aStream) {
  ClearContent();
  const int64_t rest = aStream.Size() - aStream.Position();
  // With 14 bytes or fewer left there is no peek, and the input goes straight to the text parser.
  if (rest > BinXmlSignatureSize) {
    char head[BinXmlSignatureSize];
    aStream.ReadBuffer(head, BinXmlSignatureSize);
    if (std::memcmp(head, BinXmlSignature, static_cast<size_t>(BinXmlSignatureSize)) == 0) {
      // The signature is already consumed, so the reader starts at the byte after it.
      TStmXmlReader reader(aStream, kStreamBufferSize);
      LoadBinaryContent(reader);
      return;  // a binary document needs no element
    }
    // Gives the peeked bytes back, so the text parser sees the input from its first character;
    // this needs a stream that can seek.
    aStream.Seek(-BinXmlSignatureSize, rtl::soFromCurrent);
  }
  TXmlStmSource source(aStream, kStreamBufferSize);
  GetChilds().ParseXML(source, &Names(), FPreserveWhiteSpace);
  if (!Get_DocumentElement()) throw XmlTreeException("Error: no root element");
}

void TXmlDocument::Load(const std::string& aFileName) {
  rtl::TFileStream file(aFileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
  Load(file);
}

void TXmlDocument::LoadResource(const char* aType, const char* aName) {
  std::string bytes;
  // Its address lies inside this library's module, which is how the resource is looked up there
  // and not in the program that loaded the library.
  static const int anchor = 0;
  if (!rtl::os::ReadModuleResource(rtl::os::ModuleOfAddress(&anchor), aType, aName, bytes) || bytes.empty()) return;
  LoadXML(bytes);
}

void TXmlDocument::Save(rtl::TStream& aStream) {
  const std::string text = Get_XML();
  if (!text.empty()) aStream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

void TXmlDocument::Save(const std::string& aFileName) {
  rtl::TFileStream file(aFileName, rtl::fmCreate | rtl::fmShareExclusive);
  Save(file);
}

void TXmlDocument::SaveWithElementBody(rtl::TStream& aStream, const TGetBodyCallback& aGetBodyCallback,
                                       const std::string& aTagToWriteIn) {
  const std::string text = GetXMLWithElementBody(aGetBodyCallback, aTagToWriteIn);
  if (!text.empty()) aStream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

std::string TXmlDocument::GetXMLWithElementBody(const TGetBodyCallback& aGetBodyCallback,
                                                const std::string& aTagToWriteIn) {
  TGetBodyCallback savedProc = ToWriteInEmptyXMLDocumentProc;
  std::string savedTag = EmptyXMLDocumentElementToWriteIn;
  // Puts the previous hook and tag back on every way out, including an exception from the callback
  // or the writer. It is set up before the two assignments, so a failed copy is undone as well,
  // and a nested call returns the outer call's hook.
  struct Restore {
    TXmlDocument& d;
    TGetBodyCallback& proc;
    std::string& tag;
    ~Restore() {
      d.ToWriteInEmptyXMLDocumentProc = std::move(proc);
      d.EmptyXMLDocumentElementToWriteIn = std::move(tag);
    }
  } restore{*this, savedProc, savedTag};
  ToWriteInEmptyXMLDocumentProc = aGetBodyCallback;
  EmptyXMLDocumentElementToWriteIn = aTagToWriteIn;
  return Get_XML();
}

IXmlNode TXmlDocument::DoCloneNode(bool aDeep, int32_t aDepth) const {
  // This document's table is never the default one when its constructor chose it, so the clone
  // shares it and the name IDs of the copied children stay valid.
  IXmlDocument clone(new TXmlDocument(&Names()));
  if (aDeep && HasChildNodes())
    for (size_t i = 0; i < FKids.size(); ++i) {
      // The document is no element level: its root clones at the depth the parser gave it.
      IXmlNode c = FKids[i]->DoCloneNode(true, aDepth);
      clone->AppendNew(c.get());
    }
  return clone;
}

IXmlDocument LoadXmlDocumentFromXML(const std::string& aXML) {
  // Passing the default table makes the constructor create a new one.
  IXmlDocument doc(new TXmlDocument(DefaultNameTableImpl));
  // The document gets a table of its own, and nobody else holds either
  // until it is returned, so the parse needs no lock to intern.
  const detail::TUnsharedNamesScope unshared(&doc->Names());
  doc->LoadXML(aXML);
  return doc;
}

}  // namespace xml
