// Locale-free number text: the platform's general float form with "." as the
// decimal separator, and currency text. (Integer text is StrUtils'.) No C
// library locale is ever consulted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

// At most 15 significant digits, no trailing zeros, no point for whole
// numbers; exponent form ("1E20", "1.5E-7") below 1E-4 and from 1E15 on;
// "NAN", "INF", "-INF" for the values that are not finite.
std::string FloatToText(double value);
// Reads what FloatToText writes and the usual variants: blanks around, a sign,
// digits with one ".", an exponent. EConvertError "'<text>' is not a valid
// floating point value" otherwise.
double TextToFloat(std::string_view text);
bool TryTextToFloat(std::string_view text, double& value);

// Currency (a count of ten-thousandths): at most four decimals, no trailing zeros.
std::string CurrToText(int64_t scaled);

}  // namespace rtl
