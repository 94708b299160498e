/*
 * Writes a node tree as XML text. Get_XML creates a TXmlWriter and calls the node's WriteXML,
 * which calls back into the writer for elements, attributes and children, all appending to one
 * string. An element looks at what its content added to that string to choose between "/>" and an
 * end tag, and where the end tag goes. The indentation level lives in the document and is raised
 * during the descent, so two writes of one document must not overlap.
 */
#include "xml/xmltree_writer.h"

#include <cstring>

#include "xml/xmltree_internal.h"
#include "xml/xmltree_values.h"

namespace xml {

namespace {

// Restores a value when the scope ends, also when an error passes.
template <class T>
class Restore {
public:
  explicit Restore(T& ref) : FRef(ref), FSaved(ref) {}
  ~Restore() { FRef = std::move(FSaved); }
  // A copy would write the saved value back a second time.
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

private:
  T& FRef;
  T FSaved;
};

}  // namespace

// Two vectorised searches, not a search of the pair for every byte.
bool HasCRLF(std::string_view s) noexcept {
  // The empty test comes first because an empty view may hold a null pointer, which memchr must
  // not be given.
  return !s.empty() && (std::memchr(s.data(), '\r', s.size()) || std::memchr(s.data(), '\n', s.size()));
}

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
    // The cut falls after the first "]", so neither section holds the full "]]>": "a]]>b" becomes
    // "<![CDATA[a]]]><![CDATA[]>b]]>".
    out.append(aValue, from, pos + 1 - from);
    out += "]]>";
    from = pos + 1;
  }
}

TXmlWriter::TXmlWriter(const TXmlNode& aTop) : Doc(aTop.OwnerDocument()) {
  // Preserved white space means compact output, since added line breaks and indents would then
  // count as content.
  Compact = Doc ? Doc->Get_PreserveWhiteSpace() : DefaultPreserveWhiteSpace;
  CodePage = Doc ? Doc->CodePage() : EncodingToCodePage(DefaultEncoding);
}

std::string TXmlWriter::IndentStr() const {
  std::string s;
  if (!Doc || DefaultIndentText.empty()) return s;
  for (int32_t i = 0; i < Doc->FGetXMLIntend; ++i) s += DefaultIndentText;
  return s;
}

const std::string& TXmlWriter::Name(const TXmlNode& aNode, int32_t anID) {
  static const std::string empty;
  if (anID < 0) return empty;
  const TXmlNameTable* table = aNode.FNames.get();
  if (!FNamesOf) FNamesOf = table;
  // A node of another table than the first one met (rare): its own copy.
  if (table != FNamesOf) return FNameText.emplace_back(table->GetName(anID));
  const auto i = static_cast<size_t>(anID);
  // Grows by half as much again to avoid a resize for every new ID: ID 10 on an empty cache makes
  // 16 slots.
  if (i >= FNameByID.size()) FNameByID.resize(i + 1 + i / 2, nullptr);
  // The cache may point at these strings because a deque does not move its elements when one is
  // added at the end.
  if (!FNameByID[i]) FNameByID[i] = &FNameText.emplace_back(table->GetName(anID));
  return *FNameByID[i];
}

void TXmlWriter::AppendIndent(std::string& aOut, int32_t aLevel) {
  if (!Doc || aLevel <= 0 || DefaultIndentText.empty()) return;
  // The indent text only grows and is shared by all levels; each call takes the first part it
  // needs.
  const size_t need = static_cast<size_t>(aLevel) * DefaultIndentText.size();
  while (FIndent.size() < need) FIndent += DefaultIndentText;
  aOut.append(FIndent, 0, need);
}

void TXmlWriter::Write(const TXmlNode& aNode, std::string& aOut) { aNode.WriteXML(*this, aOut); }

void TXmlWriter::WriteKids(const TXmlNode& aNode, std::string& aOut) {
  for (const TXmlNode* node : aNode.FKids) node->WriteXML(*this, aOut);
}

void TXmlWriter::WriteList(const TXmlNodeList& aList, std::string& aOut) {
  for (const TXmlNode* node : aList.Items()) node->WriteXML(*this, aOut);
}

void TXmlWriter::WriteAttrs(const TXmlNode& aNode, std::string& aOut) {
  for (const auto& a : aNode.FAttrs) {
    aOut += ' ';
    aOut += Name(aNode, a.NameID);
    aOut += "=\"";
    detail::AppendVarToXML(aOut, a.Value, CodePage);
    aOut += '"';
  }
}

void TXmlWriter::WriteElement(const TXmlElement& e, std::string& aOut) {
  // Tested before the count goes up, so a refusal leaves Depth unchanged.
  if (Depth >= MaxXmlNestingDepth) throw XmlTreeException(sXmlTooDeep);
  ++Depth;
  struct DepthGuard {
    int32_t& d;
    ~DepthGuard() { --d; }
  } depthGuard{Depth};

  const std::string& tag = Name(e, e.Get_NodeNameID());
  // True when this element bears the name the document has set for its body hook.
  const bool hook = Doc && Doc->ToWriteInEmptyXMLDocumentProc && Doc->EmptyXMLDocumentElementToWriteIn == tag;
  // The hook moves at most one level down, into a single child.
  if (hook && e.FKids.size() == 1 && Doc->WriteBodyLevel == 0) {
    Restore<int32_t> level(Doc->WriteBodyLevel);
    Restore<std::string> name(Doc->EmptyXMLDocumentElementToWriteIn);
    ++Doc->WriteBodyLevel;
    // The second pass looks for the child's name instead. If the hook is set for "Body" and its
    // only child is "Op", the hook acts on "Op". WriteBodyLevel, now 1, stops a further move even
    // if the child has the same name.
    Doc->EmptyXMLDocumentElementToWriteIn = e.FKids[0]->Get_NodeName();
    --Depth;  // the same element again, not a level deeper
    WriteElement(e, aOut);
    ++Depth;
    return;
  }

  const int32_t level = Compact || !Doc ? 0 : Doc->FGetXMLIntend;
  // The break goes in front of an element, not after it, so indented output also starts with one.
  if (!Compact) aOut += "\r\n";
  AppendIndent(aOut, level);
  aOut += '<';
  aOut += tag;
  WriteAttrs(e, aOut);
  // Marks the place before ">", so that an element left without content can be cut back here and
  // closed with "/>".
  const size_t tagEnd = aOut.size();
  aOut += '>';
  const size_t contentStart = aOut.size();

  if (e.HasChildNodes()) {
    if (!Compact && Doc) {
      // This guard hides the outer level, which keeps the element's own indentation for the end
      // tag.
      Restore<int32_t> level(Doc->FGetXMLIntend);
      ++Doc->FGetXMLIntend;
      WriteKids(e, aOut);
    } else {
      WriteKids(e, aOut);
    }
  } else if (!e.SimpleValue().IsEmpty()) {
    detail::AppendVarToXML(aOut, e.SimpleValue(), CodePage);
  }

  if (hook) {
    std::string body;
    const bool empty = aOut.size() == contentStart;
    if (empty || !Compact) Doc->ToWriteInEmptyXMLDocumentProc(IXmlElement(const_cast<TXmlElement*>(&e)), body);
    // The hook's text goes in as it stands, without escaping, and only when the element has
    // written nothing itself.
    if (empty) aOut += body;
  }

  // The view points into aOut and is valid only until the next append, which may move the buffer.
  const std::string_view content(aOut.data() + contentStart, aOut.size() - contentStart);
  if (content.empty()) {
    aOut.resize(tagEnd);
    aOut += "/>";
    return;
  }
  // Ordinary text writes its line breaks as references, so "<a>text</a>" stays on one line. A raw
  // break comes from content such as a child element.
  if (Compact || !HasCRLF(content)) {
    // no line break inside: the end tag follows on the same line
  } else if (EndWithCRLF(content)) {
    AppendIndent(aOut, level);
  } else {
    aOut += "\r\n";
    AppendIndent(aOut, level);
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
  const TXmlRefArray<TXmlNode>& items = Items();
  if (items.empty()) return out;
  // A list without an owner node takes document and layout from its first item.
  TXmlWriter writer(FOwnerNode ? *FOwnerNode : *items[0]);
  writer.WriteList(*this, out);
  return out;
}

void TXmlElement::WriteXML(TXmlWriter& w, std::string& out) const { w.WriteElement(*this, out); }

void TXmlText::WriteXML(TXmlWriter& w, std::string& out) const {
  if (IsString()) {
    // Base64 text is not escaped, which keeps its line breaks real instead of turning them into
    // references.
    if (IsBase64Text) out += Bytes();
    else detail::AppendTextToXML(out, Bytes(), true);
  } else if (FValue) {
    if (IsBase64Text) out += VarToXSTR(*FValue, w.CodePage);
    else detail::AppendVarToXML(out, *FValue, w.CodePage);
  }
}

void TXmlCDATASection::WriteXML(TXmlWriter&, std::string& out) const { out += GenCDATAXML(FData); }

void TXmlComment::WriteXML(TXmlWriter&, std::string& out) const {
  out += "<!--";
  out += FData;
  out += "-->";
}

void TXmlProcessingInstruction::WriteXML(TXmlWriter& w, std::string& out) const {
  out += "<?";
  out += w.Name(*this, Get_NodeNameID());
  // The attributes are written only when there is no data text, never both.
  if (!FData.empty()) {
    out += ' ';
    out += FData;
  } else {
    w.WriteAttrs(*this, out);
  }
  out += "?>";
}

void TXmlDocument::WriteXML(TXmlWriter& w, std::string& out) const {
  w.WriteKids(*this, out);
}

}  // namespace xml
