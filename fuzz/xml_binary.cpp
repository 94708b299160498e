// The binary XML loader through the document. The input is one byte that
// chooses the stream reader's buffer size (1 to 16 bytes, so every item
// crosses refills), then the data after the signature (options word, name
// table, document body); the target puts the signature in front. Only the
// format's errors may leave a load (XmlTreeException, the range error of a
// type code or bucket index); the string and the stream reader must agree;
// a loaded tree must write, and its binary form must load to the same bytes.
// The order of the checks matters: writing text looks the "encoding"
// attribute up, and a look-up interns a name that is not in the table yet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzModule.h"
#include "rtl/Streams.h"

namespace {

// The outcome of a load: empty when it succeeded, else the error's text.
template <class Fn>
std::string Outcome(Fn&& load) {
  try {
    load();
  } catch (const xml::XmlTreeException& e) {
    return std::string("X:") + e.what();
  } catch (const rtl::ERangeError& e) {
    return std::string("R:") + e.what();
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartXmlUnit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t bufSize = fuzz::SmallBufferSize(data[0]);
  const std::string bytes =
      std::string(xml::BinXmlSignature) + std::string(reinterpret_cast<const char*>(data) + 1, size - 1);

  xml::IXmlDocument doc(new xml::TXmlDocument());
  const std::string fromString = Outcome([&] { doc->LoadBinaryXML(bytes); });

  rtl::TStringStream stream(bytes);
  stream.SetPosition(xml::BinXmlSignatureSize);
  xml::IXmlDocument viaStream(new xml::TXmlDocument());
  const std::string fromStream = Outcome([&] {
    xml::TStmXmlReader reader(stream, bufSize);
    xml::LoadBinXml(viaStream->Names(), reader);
    xml::LoadBinXml(*viaStream, reader);
  });
  if (fromString != fromStream) std::abort();

  // The driver's path: the text load detects binary data and adds the root test.
  xml::IXmlDocument order;
  const std::string driver = Outcome([&] { order = xml::LoadXmlDocumentFromXML(bytes); });
  if (fromString.empty() && !driver.empty() && driver != "X:Error: no root element") std::abort();

  // What was read before a failure stays in the tree and must be writable;
  // only a document node inside a list (which a load never makes) or a value
  // the format lacks could stop the binary writer.
  // The text writer asks for the declaration's encoding as text, which a
  // value of another kind refuses with a conversion error (a byte array, a
  // date outside the calendar).
  const std::string again = doc->Get_BinaryXML();
  std::string text;
  bool written = true;
  try {
    text = doc->Get_XML();
  } catch (const rtl::EVariantError&) {
    written = false;
  } catch (const rtl::EConvertError&) {
    written = false;
  }
  if (!fromString.empty()) return 0;
  if (viaStream->Get_BinaryXML() != again) std::abort();
  xml::IXmlDocument back(new xml::TXmlDocument());
  back->LoadBinaryXML(again);
  if (back->Get_BinaryXML() != again) std::abort();
  if (written && back->Get_XML() != text) std::abort();
  return 0;
}
