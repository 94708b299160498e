#include "xml/xmltree_writer.h"

#include "xml/xmltree_values.h"

namespace xml {

namespace {

// Restores a value when the scope ends, also when an error passes.
template <class T>
class Restore {
public:
  explicit Restore(T& ref) : FRef(ref), FSaved(ref) {}
  ~Restore() { FRef = std::move(FSaved); }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

private:
  T& FRef;
  T FSaved;
};

}  // namespace

bool HasCRLF(std::string_view s) noexcept { return s.find_first_of("\r\n") != std::string_view::npos; }

bool EndWithCRLF(std::string_view s) noexcept {
  return s.size() >= 2 && s[s.size() - 2] == '\r' && s[s.size() - 1] == '\n';
}

std::string GenCDATAXML(const std::string& aValue) {
  std::string out;
  size_t from = 0;
  for (;;) {
    const size_t pos = aValue.find("]]>", from);
    out += "<![CDATA[";
    if (pos == std::string::npos) {
      out.append(aValue, from, std::string::npos);
      out += "]]>";
      return out;
    }
    out.append(aValue, from, pos + 1 - from);
    out += "]]>";
    from = pos + 1;
  }
}

TXmlWriter::TXmlWriter(const TXmlNode& aTop) : Doc(aTop.OwnerDocument()) {
  Compact = Doc ? Doc->Get_PreserveWhiteSpace() : DefaultPreserveWhiteSpace;
  CodePage = Doc ? Doc->CodePage() : EncodingToCodePage(DefaultEncoding);
}

std::string TXmlWriter::IndentStr() const {
  std::string s;
  if (!Doc || DefaultIndentText.empty()) return s;
  for (int32_t i = 0; i < Doc->FGetXMLIntend; ++i) s += DefaultIndentText;
  return s;
}

void TXmlWriter::Write(const TXmlNode& aNode, std::string& aOut) { aNode.WriteXML(*this, aOut); }

void TXmlWriter::WriteList(const TXmlNodeList& aList, std::string& aOut) {
  for (const TXmlNode* node : aList.FItems) node->WriteXML(*this, aOut);
}

void TXmlWriter::WriteAttrs(const TXmlNode& aNode, std::string& aOut) {
  for (const auto& a : aNode.FAttrs) {
    aOut += ' ';
    aOut += aNode.FNames->GetName(a.NameID);
    aOut += "=\"";
    aOut += TextToXML(VarToXSTR(a.Value, CodePage), true);
    aOut += '"';
  }
}

void TXmlWriter::WriteElement(const TXmlElement& e, std::string& aOut) {
  if (Depth >= MaxXmlNestingDepth) throw XmlTreeException(sXmlTooDeep);
  ++Depth;
  struct DepthGuard {
    int32_t& d;
    ~DepthGuard() { --d; }
  } depthGuard{Depth};

  const std::string tag = e.Get_NodeName();
  const bool hook = Doc && Doc->ToWriteInEmptyXMLDocumentProc && Doc->EmptyXMLDocumentElementToWriteIn == tag;
  // The hook moves at most one level down, into a single child.
  if (hook && e.FChilds && e.FChilds->Get_Count() == 1 && Doc->WriteBodyLevel == 0) {
    Restore<int32_t> level(Doc->WriteBodyLevel);
    Restore<std::string> name(Doc->EmptyXMLDocumentElementToWriteIn);
    ++Doc->WriteBodyLevel;
    Doc->EmptyXMLDocumentElementToWriteIn = e.FChilds->ItemAt(0)->Get_NodeName();
    --Depth;  // the same element again, not a level deeper
    WriteElement(e, aOut);
    ++Depth;
    return;
  }

  const std::string indent = Compact ? std::string() : IndentStr();
  if (!Compact) aOut += "\r\n";
  aOut += indent;
  aOut += '<';
  aOut += tag;
  WriteAttrs(e, aOut);
  const size_t tagEnd = aOut.size();
  aOut += '>';
  const size_t contentStart = aOut.size();

  if (e.HasChildNodes()) {
    if (!Compact && Doc) {
      Restore<int32_t> level(Doc->FGetXMLIntend);
      ++Doc->FGetXMLIntend;
      WriteList(*e.FChilds, aOut);
    } else {
      WriteList(*e.FChilds, aOut);
    }
  } else if (!e.SimpleValue().IsEmpty()) {
    aOut += TextToXML(VarToXSTR(e.SimpleValue(), CodePage), true);
  }

  if (hook) {
    std::string body;
    const bool empty = aOut.size() == contentStart;
    if (empty || !Compact) Doc->ToWriteInEmptyXMLDocumentProc(IXmlElement(const_cast<TXmlElement*>(&e)), body);
    if (empty) aOut += body;
  }

  const std::string_view content(aOut.data() + contentStart, aOut.size() - contentStart);
  if (content.empty()) {
    aOut.resize(tagEnd);
    aOut += "/>";
    return;
  }
  if (Compact || !HasCRLF(content)) {
    // no line break inside: the end tag follows on the same line
  } else if (EndWithCRLF(content)) {
    aOut += indent;
  } else {
    aOut += "\r\n";
    aOut += indent;
  }
  aOut += "</";
  aOut += tag;
  aOut += '>';
}

// ---- Get_XML of every node kind

std::string TXmlNode::Get_XML() const {
  TXmlWriter writer(*this);
  std::string out;
  WriteXML(writer, out);
  return out;
}

std::string TXmlNodeList::Get_XML() const {
  std::string out;
  if (FItems.empty()) return out;
  TXmlWriter writer(FOwnerNode ? *FOwnerNode : *FItems[0]);
  writer.WriteList(*this, out);
  return out;
}

void TXmlElement::WriteXML(TXmlWriter& w, std::string& out) const { w.WriteElement(*this, out); }

void TXmlText::WriteXML(TXmlWriter& w, std::string& out) const {
  if (IsBase64Text) out += VarToXSTR(FData, w.CodePage);
  else out += TextToXML(VarToXSTR(FData, w.CodePage), true);
}

void TXmlCDATASection::WriteXML(TXmlWriter&, std::string& out) const { out += GenCDATAXML(FData); }

void TXmlComment::WriteXML(TXmlWriter&, std::string& out) const {
  out += "<!--";
  out += FData;
  out += "-->";
}

void TXmlProcessingInstruction::WriteXML(TXmlWriter& w, std::string& out) const {
  out += "<?";
  out += Get_NodeName();
  if (!FData.empty()) {
    out += ' ';
    out += FData;
  } else {
    w.WriteAttrs(*this, out);
  }
  out += "?>";
}

void TXmlDocument::WriteXML(TXmlWriter& w, std::string& out) const {
  if (FChilds) w.WriteList(*FChilds, out);
}

}  // namespace xml
