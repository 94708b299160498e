// The rules every backend of the HTTP client shares.
#include "rtl/http/HttpClient.h"

namespace rtl::http {

namespace {

// A status line is the server's text: its control bytes (a bare CR before a
// forged time stamp, say) become blanks before the line is logged or handed
// to the host.
std::string WithoutControls(std::string line) {
  for (char& c : line) {
    // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20; the cast
    // keeps them unchanged.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
  return line;
}

}  // namespace

TAnswer THttpClient::Run(const char* method, const std::string& url, bool wantBody) {
  // Cleared before the request, so if Perform throws, the fields do not still show the previous
  // answer.
  FResponseCode = 0;
  FResponseText.clear();
  // Works on a copy, so the method, address and body flag of one call do not stay in FRequest.
  TRequest request = FRequest;
  request.Method = method;
  request.Url = url;
  request.WantBody = wantBody;
  TAnswer answer = detail::Perform(request);
  // Code and cleaned line are stored before the status test, so they can still be read after
  // EHttpError is caught.
  FResponseCode = answer.StatusCode;
  answer.StatusLine = WithoutControls(std::move(answer.StatusLine));
  FResponseText = answer.StatusLine;
  // Integer division keeps the hundreds: 204 gives 2 and passes, 304 gives 3 and throws. An empty
  // status line is replaced by one built from the code, such as "HTTP/1.1 404".
  if (answer.StatusCode / 100 != 2) {
    std::string message = answer.StatusLine.empty()
                              ? "HTTP/1.1 " + std::to_string(answer.StatusCode)
                              : answer.StatusLine;
    throw EHttpError(std::move(message), answer.StatusCode);
  }
  return answer;
}

std::string THttpClient::Get(const std::string& url) {
  return std::move(Run("GET", url, true).Body);
}

void THttpClient::Delete(const std::string& url) { Run("DELETE", url, false); }

namespace detail {
EHttpError BodyTooLarge(uint64_t limit) {
  return EHttpError("The answer's body is larger than the limit of " + std::to_string(limit) + " bytes");
}
}  // namespace detail

std::string TlsLibraryVersion() { return detail::TransportTlsVersion(); }

bool IsHttpsAddress(std::string_view url) {
  static constexpr std::string_view https = "https";
  if (url.size() < https.size()) return false;
  for (size_t i = 0; i < https.size(); ++i) {
    char c = url[i];
    // Folds ASCII capitals by arithmetic, independent of the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != https[i]) return false;
  }
  return true;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Must be unsigned, since each half of the byte indexes hex: 0xE9 gives "%E9", and a space,
  // 0x20, gives "%20". Multi-byte characters are encoded byte by byte.
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace rtl::http
