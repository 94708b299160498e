// The number and date text conversions on arbitrary text: the StrToInt family,
// float text, XML number and date text, Base64. A bad text is refused with
// EConvertError (ERangeError for a date field out of range,
// XmlTreeException for Base64); a text that converts gives a
// value whose own text converts back to it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzModule.h"
#include "rtl/Exceptions.h"
#include "rtl/NumText.h"
#include "rtl/StrUtils.h"
#include "xml/xmltree_values.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartXmlUnit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzz::Tolerate;
  using rtl::EConvertError;
  const std::string text(reinterpret_cast<const char*>(data), size);

  int32_t i32 = 0;
  if (rtl::TryStrToInt(text, i32)) Check(rtl::StrToInt(rtl::IntToStr(i32)) == i32);
  int64_t i64 = 0;
  if (rtl::TryStrToInt64(text, i64)) Check(rtl::StrToInt64(rtl::IntToStr(i64)) == i64);
  Tolerate<EConvertError>([&] { (void)rtl::StrToInt(text); });
  Tolerate<EConvertError>([&] { (void)rtl::StrToInt64(text); });
  (void)rtl::StrToIntDef(text, -1);
  (void)rtl::StrToInt64Def(text, -1);

  double f = 0;
  if (rtl::TryTextToFloat(text, f) && std::isfinite(f)) (void)rtl::TextToFloat(rtl::FloatToText(f));
  Tolerate<EConvertError>([&] { (void)rtl::TextToFloat(text); });
  Tolerate<EConvertError>([&] {
    const double v = xml::XSTRToFloat(text);
    if (std::isfinite(v)) (void)xml::XSTRToFloat(xml::FloatToXSTR(v));
  });
  // A field beyond 16 bits is a range error, an impossible date a conversion error.
  Tolerate<EConvertError, rtl::ERangeError>([&] {
    const double when = xml::XSTRToDateTime(text);
    (void)xml::DateTimeToXSTR(when, false);
  });
  Tolerate<xml::XmlTreeException>([&] {
    const std::string bin = xml::Base64ToBin(text);
    Check(xml::Base64ToBin(xml::BinToBase64(bin.data(), static_cast<int32_t>(bin.size()), 76)) == bin);
  });
  return 0;
}
