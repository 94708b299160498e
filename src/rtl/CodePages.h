// Code-page conversion with our own tables, the same on every build: the
// Cyrillic ANSI page 1251, the OEM page 866, the Western page 1252, and
// UTF-8 (65001). Code page 0 is the system's ANSI code page: 1251 on Linux,
// GetACP() on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

inline constexpr uint32_t CP_ACP = 0;
inline constexpr uint32_t CP_UTF8 = 65001;

// The system's ANSI code page (never 0).
uint32_t AnsiCodePage();
// True for the pages this layer converts (0, 866, 1251, 1252, 65001).
bool IsSupportedCodePage(uint32_t codePage);

// Wide text to bytes of a code page. Characters the page lacks become "?".
// Under 65001 each 16-bit unit is encoded by itself in one to three bytes,
// so a surrogate pair gives two three-byte sequences, as the platform's
// converter of that page does. EConvertError for an unsupported page.
std::string WideToCodePage(std::u16string_view text, uint32_t codePage);
// Bytes of a code page to wide text. Under 65001 malformed sequences become
// U+FFFD. EConvertError for an unsupported page.
std::u16string CodePageToWide(std::string_view text, uint32_t codePage);

// Strict UTF-8 decoding (no overlong forms, no surrogates, nothing above
// U+10FFFF). False when the text is not well-formed; `chars` counts the
// characters decoded (a supplementary character counts once). With
// allowEncodedSurrogates a three-byte form of a surrogate is taken as that
// 16-bit unit (and counts as one character), so text that WideToCodePage
// wrote under 65001 reads back as it was.
bool DecodeUtf8(std::string_view text, std::u16string& out, size_t& chars, bool allowEncodedSurrogates = false);

// Fixed texts written in the source as UTF-8, in the ANSI code page.
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace rtl
