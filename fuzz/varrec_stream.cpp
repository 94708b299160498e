// The variant-record stream of an error storage, as a station server's
// parameter block carries it. The input is one NUL-ended message format, then
// the stream. A stream that reads is written again and must read back to the
// same bytes; the format is filled with what was read. Malformed input may
// only be refused with a stream error or the error report of the base
// library, never by a crash or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzModule.h"
#include "base/errors.h"
#include "base/errors_storage.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t end = in.find('\0');
  const std::string format(in.substr(0, end));
  in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);

  fuzz::Tolerate<rtl::EStreamError, rtl::EConvertError, base::ProcessErrorException>([&] {
    base::tVarRecsStorage storage;
    rtl::TStringStream stream{std::string(in)};
    storage.ReadData(stream);
    storage.SetMes(format);
    (void)storage.BuildTranslatedMessage(500);

    rtl::TStringStream again;
    storage.WriteData(again);
    base::tVarRecsStorage copy;
    rtl::TStringStream reread(again.DataString());
    copy.ReadData(reread);
    rtl::TStringStream twice;
    copy.WriteData(twice);
    if (twice.DataString() != again.DataString()) std::abort();
  });
  return 0;
}
