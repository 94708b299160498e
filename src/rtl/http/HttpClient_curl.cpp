// The libcurl transport of the HTTP client (Linux). One easy handle per
// request: requests are rare (one per card event or deletion), and a fresh
// handle carries nothing over from a previous server or user.
#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "rtl/http/HttpClient.h"

namespace rtl::http::detail {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw EHttpError("The HTTP transport could not be initialised");
  });
}

struct HandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// The body as it arrives, refused once it passes the limit: a short count
// makes libcurl end the transfer.
struct TBodySink {
  std::string* Body;
  uint64_t Limit;
  bool TooLarge = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TBodySink*>(user);
  const size_t n = size * count;
  if (sink->Body->size() + uint64_t{n} > sink->Limit) {
    sink->TooLarge = true;
    return 0;
  }
  sink->Body->append(data, n);
  return n;
}

size_t OnDiscard(char*, size_t size, size_t count, void*) { return size * count; }

// Keeps the status line of the latest answer: an authentication round or an
// interim answer is followed by the final one, whose line comes last.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    *static_cast<std::string*>(user) = std::string(line);
  }
  return size * count;
}

void Check(CURLcode code) {
  if (code != CURLE_OK) throw EHttpError(std::string("HTTP client setup failed: ") + curl_easy_strerror(code));
}

}  // namespace

TAnswer Perform(const TRequest& request) {
  GlobalInit();
  char errorText[CURL_ERROR_SIZE] = {};  // outlives the handle that writes it
  std::unique_ptr<CURL, HandleDeleter> handle(curl_easy_init());
  if (!handle) throw EHttpError("The HTTP transport could not create a request");
  CURL* h = handle.get();
  TAnswer answer;

  Check(curl_easy_setopt(h, CURLOPT_URL, request.Url.c_str()));
  Check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText));
  // Worker threads must not get signals for time-outs.
  Check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  // Without the TLS layer attached an https address is refused, not upgraded.
  Check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, request.UseTls ? "http,https" : "http"));
  Check(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  // The order server is addressed directly; proxy settings of the process
  // environment are not ours to follow.
  Check(curl_easy_setopt(h, CURLOPT_PROXY, ""));
  Check(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  Check(curl_easy_setopt(h, CURLOPT_USERAGENT, "brskhttp/7.0"));
  Check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.Limits.ConnectMs)));
  Check(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.Limits.RequestMs)));

  if (request.UseTls) {
    Check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    Check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    std::string caFile = request.CaFile;
    if (caFile.empty()) {
      // OpenSSL's own override of the default bundle; libcurl would
      // otherwise always use the bundle it was built with.
      if (const char* env = std::getenv("SSL_CERT_FILE"); env && *env) caFile = env;
    }
    if (!caFile.empty()) Check(curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str()));
  }

  if (!request.Username.empty() || !request.Password.empty()) {
    Check(curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY)));
    Check(curl_easy_setopt(h, CURLOPT_USERNAME, request.Username.c_str()));
    Check(curl_easy_setopt(h, CURLOPT_PASSWORD, request.Password.c_str()));
  }

  if (request.Method == "DELETE") {
    Check(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE"));
  } else {
    Check(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  }
  TBodySink sink{&answer.Body, request.MaxBodyBytes};
  if (request.WantBody) {
    Check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody));
    Check(curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink));
    // An announced length over the limit is refused before the body comes.
    if (request.MaxBodyBytes < static_cast<uint64_t>(INT64_MAX))
      Check(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.MaxBodyBytes)));
  } else {
    Check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnDiscard));
  }
  Check(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader));
  Check(curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer.StatusLine));

  CURLcode result = curl_easy_perform(h);
  if (sink.TooLarge || result == CURLE_FILESIZE_EXCEEDED) throw BodyTooLarge(request.MaxBodyBytes);
  if (result != CURLE_OK) {
    // The detailed text names the cause and the peer; the code's text is the fallback.
    throw EHttpError(errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(result)));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  answer.StatusCode = static_cast<int>(status);
  return answer;
}

std::string TransportTlsVersion() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info && info->ssl_version ? info->ssl_version : "";
}

}  // namespace rtl::http::detail
