// rtl::Format with a format string and an argument list drawn from the input.
// Formats reach it from other modules and servers, so any text must either
// format or raise EConvertError; nothing else may leave and nothing may be
// read outside the arguments.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Variant.h"
#include "xml/xmltree.h"

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The variant and wide-text hooks are set as the plug-in sets them.
  xml::InitModule_xmltree();
  return 0;
}

// The format is drawn first, then up to eight argument records, then the currency settings, all
// from one provider, so changing the order of the draws changes what a saved input means.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string format = in.ConsumeRandomLengthString(512);
  // Storage the records point into; a deque keeps addresses stable.
  std::deque<std::string> texts;
  std::deque<std::u16string> wides;
  // The records hold pointers into these vectors, so a vector must not change once its record
  // exists.
  std::deque<std::vector<unsigned char>> shorts;
  std::deque<rtl::Variant> variants;
  std::vector<rtl::TVarRec> args;
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, 8);
  // An exhausted provider gives only zeros and empty strings, so the loop stops early rather than
  // pad the list with them.
  for (size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    switch (in.ConsumeIntegralInRange<int>(0, 13)) {
      case 0: args.emplace_back(in.ConsumeIntegral<int32_t>()); break;
      case 1: args.emplace_back(in.ConsumeIntegral<int64_t>()); break;
      case 2: args.emplace_back(in.ConsumeFloatingPoint<double>()); break;
      case 3: args.emplace_back(in.ConsumeBool()); break;
      case 4: args.emplace_back(static_cast<char>(in.ConsumeIntegral<uint8_t>())); break;
      case 5: args.emplace_back(static_cast<char16_t>(in.ConsumeIntegral<uint16_t>())); break;
      case 6: args.push_back(rtl::TVarRec::Currency(in.ConsumeIntegral<int64_t>())); break;
      case 7: args.emplace_back(texts.emplace_back(in.ConsumeRandomLengthString(64))); break;
      case 8: args.emplace_back(texts.emplace_back(in.ConsumeRandomLengthString(64)).c_str()); break;
      case 9: {
        const std::string bytes = in.ConsumeRandomLengthString(64);
        std::u16string& w = wides.emplace_back();
        // Two bytes make one unit, low byte first: 0x41 0x04 gives 0x0441. An odd last byte is
        // dropped, and unpaired surrogates can occur.
        for (size_t k = 0; k + 1 < bytes.size(); k += 2)
          w.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[k]) | static_cast<uint8_t>(bytes[k + 1]) << 8));
        // The pointer is taken only after the last push_back, since growth could move the
        // characters.
        if (in.ConsumeBool()) args.emplace_back(w);
        else args.emplace_back(w.c_str());
        break;
      }
      case 10: {
        const std::string bytes = in.ConsumeRandomLengthString(255);
        std::vector<unsigned char>& s = shorts.emplace_back();
        // The length is stored in front as one byte, hence the cap of 255 on the draw: "abc"
        // becomes 3, 'a', 'b', 'c'.
        s.push_back(static_cast<unsigned char>(bytes.size()));
        s.insert(s.end(), bytes.begin(), bytes.end());
        args.push_back(rtl::TVarRec::ShortString(s.data()));
        break;
      }
      case 11:
        if (in.ConsumeBool()) args.emplace_back(variants.emplace_back(in.ConsumeRandomLengthString(32)));
        else args.emplace_back(variants.emplace_back(in.ConsumeIntegral<int64_t>()));
        break;
      // An arbitrary address, which may be printed but not followed.
      case 12: args.emplace_back(reinterpret_cast<const void*>(in.ConsumeIntegral<uintptr_t>())); break;
      default: args.emplace_back(static_cast<const char*>(nullptr)); break;
    }
  }
  rtl::TFormatSettings settings;
  // Whole bytes are drawn, so codes and digit counts up to 255 reach Format.
  settings.CurrencyFormat = in.ConsumeIntegral<uint8_t>();
  settings.NegCurrFormat = in.ConsumeIntegral<uint8_t>();
  settings.CurrencyDecimals = in.ConsumeIntegral<uint8_t>();
  // Both overloads share one try: when the first refuses the format, the second is not run.
  try {
    (void)rtl::Format(format, rtl::ArrayOfConst(args.data(), args.size()));
    (void)rtl::Format(format, rtl::ArrayOfConst(args.data(), args.size()), settings);
  } catch (const rtl::EConvertError&) {
  }
  return 0;
}
