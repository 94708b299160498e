// Values as XML text and back: escaping, number and date text, the writer's
// text of any Variant, and Base64 with optional line breaks. No state; the
// decimal separator is always ".".
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Variant.h"
#include "xml/xmltree_base.h"

namespace xml {

using rtl::Variant;

inline constexpr const char* XSTR_NULL = "{{null}}";

// Drops bytes 0-8, 11, 12, 14-31; tab becomes "&#9;"; CR and LF become
// "&#13;" and "&#10;" when DecodeCRLF; < > & " become entities.
std::string TextToXML(const std::string& aText, bool DecodeCRLF);

std::string FloatToXSTR(double v);
double XSTRToFloat(const std::string& s);  // rtl::EConvertError when not a number
std::string CurrencyToXSTR(int64_t scaledBy10000);
// "yyyy-mm-ddThh:nn:ss", with "+hh:mm" / "-hh:mm" of the time-zone bias when asked.
std::string DateTimeToXSTR(double v, bool aWithTimeZone);
// Up to seven fields: year-month-dayThour:minute:second.millisecond. A text
// without a date ("T14:07:09") is a time of day alone; the reading stops at
// the first field not followed by its separator, so a time-zone suffix is
// ignored; the digits after the point count milliseconds (".5" is 5 ms).
double XSTRToDateTime(const std::string& s);

// The text of a value as written into a document; never raises: a value that
// cannot be converted gives "*** ERROR !!! ***".
std::string VarToXSTR(const Variant& v, int CodePage);

std::string BinToBase64(const void* aBin, int32_t aSize, int32_t aMaxLineLength);
// XmlTreeException "Bad Base64 format" for a bad length or character.
std::string Base64ToBin(const std::string& aBase64);

// Where DateTimeToXSTR takes the time-zone bias from (minutes, UTC minus
// local time). Tests put a fixed source here.
using TimeZoneBiasSource = int32_t (*)();
void SetTimeZoneBiasSource(TimeZoneBiasSource source);

}  // namespace xml
