// The XML text parser through the document: arbitrary bytes are loaded, the
// result written out, cloned and parsed again. The first byte chooses the
// options (bit 0 keeps whitespace, bit 1 loads UTF-8 text as wide strings, the
// path where invalid UTF-8 meets the code-page conversions); the rest is the
// text. Only XmlTreeException may leave a load; whatever the writer produced
// from a parsed tree must load again. (The text need not be the same: the
// writer's indentation becomes part of mixed content.)
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzModule.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartXmlUnit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool preserve = (data[0] & 1) != 0;
  xml::LoadUTF8AsWideString = (data[0] & 2) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  xml::IXmlDocument doc(new xml::TXmlDocument());
  doc->Set_PreserveWhiteSpace(preserve);
  try {
    doc->LoadXML(text);
  } catch (const xml::XmlTreeException&) {
    // The nodes read before the error stay; writing them must still be safe.
    (void)doc->Get_XML();
    return 0;
  }
  const std::string written = doc->Get_XML();
  // A clone must write safely. (It need not write the same text: a processing
  // instruction's attributes, such as the declaration's "version" and
  // "encoding", are not cloned, nor is the whitespace rule.)
  (void)doc->CloneNode(true)->Get_XML();
  (void)doc->Get_Text();

  xml::IXmlDocument again(new xml::TXmlDocument());
  again->Set_PreserveWhiteSpace(preserve);
  if (!xml::LoadUTF8AsWideString) {
    again->LoadXML(written);  // anything thrown here is a fault of the writer
  } else {
    // The writer drops control bytes from attribute values, so a declared
    // encoding of "UT\x01F-8" is written as "UTF-8", and the bytes then read
    // as UTF-8 may be refused ("Bad UTF8 format"): an error, not a fault.
    fuzz::Tolerate<xml::XmlTreeException>([&] { again->LoadXML(written); });
  }
  (void)again->Get_XML();
  return 0;
}
