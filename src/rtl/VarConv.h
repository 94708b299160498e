// Conversions of a Variant to text, Boolean and numbers, and the same-value
// comparison: one set of rules for every caller, locale-free.
//
// Text of a value: byte strings unchanged; wide strings in the ANSI code page;
// integers in decimal; floats and currency as NumText writes them; dates as
// "yyyy-mm-ddThh:nn:ss" (".zzz" added when there are milliseconds); Booleans
// "True" / "False"; empty and null give the empty text. A byte array has no
// text: EVariantError.
#pragma once

#include <string>

#include "rtl/Variant.h"

namespace rtl {

std::string VarToStr(const Variant& v);
// Booleans as stored; numbers are true when not 0; texts "True"/"False" in any
// case or a number; empty is false. EVariantError otherwise.
bool VarToBool(const Variant& v);
// Numbers of every numeric kind (a true Boolean is -1, currency in units);
// texts read by TextToFloat. EVariantError for other kinds.
double VarToDouble(const Variant& v);
// The value as a date-time number: dates and numbers as they are; texts as
// the XML date form. EVariantError for other kinds.
TDateTime VarAsDateTime(const Variant& v);
// Same value: empty equals only empty, null only null; numbers compare
// numerically (as 64-bit integers when both are integers); a text against a
// number is read as a number and a text that is not one matches nothing;
// texts compare byte for byte (wide and byte texts through the wide form).
bool VariantSameValue(const Variant& a, const Variant& b);

// "yyyy-mm-ddThh:nn:ss" of a date-time number (EConvertError outside 1-9999).
std::string DateTimeToIsoText(TDateTime value, bool withMilliseconds);
// Reads "[yyyy-mm-dd][Thh:nn:ss[.zzz]]" with the platform's field rules
// (see XSTRToDateTime of the XML library, which is this routine).
TDateTime IsoTextToDateTime(const std::string& text);

// Registers the Variant text with Format (%s of a Variant argument) when the
// Format unit offers its hook; harmless to call more than once.
void InstallVariantFormat();

}  // namespace rtl
