// The document read from a memory stream, and the typed reads that the driver
// makes on an order document. The input is: one byte of buffer size, one
// NUL-ended path for SelectSingleNode, one NUL-ended attribute name, then the
// document. The stream is read through a buffer of 1 to 16 bytes, so every
// token crosses refills; the same bytes loaded as text must give the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzModule.h"
#include "base/errors.h"
#include "rtl/Streams.h"
#include "xml/xmltree_parser.h"

namespace {

std::string TakeField(std::string_view& in) {
  const size_t end = in.find('\0');
  std::string field(in.substr(0, end));
  in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
  return field;
}

// A typed read of a bad or missing value (a "maybe" read as a boolean) is
// refused with the library's own errors (a missing attribute is the error
// report of the base library); nothing else may leave it.
template <class Fn>
void Typed(Fn&& fn) {
  fuzz::Tolerate<xml::XmlTreeException, rtl::EConvertError, rtl::ERangeError, rtl::EVariantError,
                 base::ProcessErrorException>(fn);
}

void ReadTyped(const xml::IXmlElement& e, const std::string& name) {
  static const std::vector<std::string> kinds{"Delivery", "Pickup", "Table"};
  (void)e->AttrExists(name);
  (void)e->GetAttrType(name);
  (void)e->GetAttr(name, "");
  Typed([&] { (void)e->GetVarAttr(name); });
  Typed([&] { (void)e->NeedAttr(name); });
  Typed([&] { (void)e->GetBoolAttr(name, false); });
  Typed([&] { (void)e->GetIntAttr(name, 0); });
  Typed([&] { (void)e->GetFloatAttr(name, 0.0); });
  Typed([&] { (void)e->GetDateTimeAttr(name, 0.0); });
  Typed([&] { (void)e->GetHexAttr(name, 0); });
  Typed([&] { (void)e->GetEnumAttr(name, kinds, -1); });
  Typed([&] { (void)e->NeedEnumAttr(name, kinds); });
  (void)e->Get_Text();
  (void)e->Get_DataType();
  Typed([&] { (void)e->Get_TypedValue(); });
  for (int32_t i = 0; i < e->Get_AttrCount(); ++i) {
    const std::string attr = e->Get_AttrName(i);
    Typed([&] { (void)e->GetIntAttr(attr, 0); });
    Typed([&] { (void)e->GetDateTimeAttr(attr, 0.0); });
    Typed([&] { (void)e->GetFloatAttr(attr, 0.0); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartXmlUnit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t bufSize = fuzz::SmallBufferSize(data[0]);
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string path = TakeField(in);
  const std::string attrName = TakeField(in);
  const std::string text(in);

  // The document's own stream load.
  rtl::TMemoryStream stream;
  if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  stream.SetPosition(0);
  xml::IXmlDocument doc(new xml::TXmlDocument());
  bool loaded = true;
  try {
    doc->Load(stream);
  } catch (const xml::XmlTreeException&) {
    loaded = false;
  }

  // The same bytes through a small buffer must parse to the same tree.
  stream.SetPosition(0);
  xml::IXmlDocument pieces(new xml::TXmlDocument());
  bool piecesLoaded = true;
  try {
    xml::TXmlStmSource source(stream, bufSize);
    pieces->GetChilds().ParseXML(source, &pieces->Names(), pieces->Get_PreserveWhiteSpace());
  } catch (const xml::XmlTreeException&) {
    piecesLoaded = false;
  }
  if (piecesLoaded && !pieces->Get_DocumentElement()) piecesLoaded = false;
  if (loaded != piecesLoaded) std::abort();
  if (!loaded) return 0;
  if (doc->Get_XML() != pieces->Get_XML()) std::abort();

  const xml::IXmlElement root = doc->Get_DocumentElement();
  ReadTyped(root, attrName);
  fuzz::Tolerate<xml::XmlTreeException>([&] {
    const xml::IXmlNode found = root->SelectSingleNode(path);
    if (found && found->AsElement()) ReadTyped(found->AsElement(), attrName);
  });
  fuzz::Tolerate<xml::XmlTreeException>([&] { (void)root->SelectNodes(path); });
  return 0;
}
