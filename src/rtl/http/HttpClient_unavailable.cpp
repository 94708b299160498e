// The transport of a build that has no HTTP backend for its system: every
// request fails with a clear text, so the plug-in still loads and reports
// each card event as a server error instead of missing a symbol.
#include "rtl/http/HttpClient.h"

namespace rtl::http::detail {

TAnswer Perform(const TRequest&) { throw EHttpError("HTTP requests are not available in this build"); }

std::string TransportTlsVersion() { return "none"; }

}  // namespace rtl::http::detail
