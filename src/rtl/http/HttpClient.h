// The HTTP client of the driver: one GET or DELETE at a time, with the
// configured user name and password answered to the server's challenge by the
// client itself (Basic, Digest, NTLM or Negotiate, as the server asks).
//
// Every request either ends in an answer in the 200s or raises EHttpError:
// a connection, TLS or time-limit failure carries the transport's text and
// status 0; any other final answer carries its status line
// ("HTTP/1.1 404 Not Found") as the message. Redirections are answers like
// any other: they are never followed. The status line's control characters
// become blanks, in the message and in ResponseText alike.
//
// The body of an answer is refused, as a failed request, once it grows past
// the body limit (16 MiB unless set otherwise): an order document is a few
// kilobytes, and a server must not be able to exhaust the host's memory.
//
// TLS is used only when it is attached (SetUseTls); without it an https
// address is refused. The server's certificate and host name are verified
// against the system's trust store (for OpenSSL, SSL_CERT_FILE overrides the
// system's bundle as usual), or against one CA file given per client.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/Exceptions.h"

namespace rtl::http {

// A request that did not end in an answer in the 200s.
class EHttpError : public Exception {
public:
  explicit EHttpError(std::string message, int statusCode = 0)
      : Exception(std::move(message)), FStatusCode(statusCode) {}
  // The status of the final answer; 0 when no answer came.
  int StatusCode() const noexcept { return FStatusCode; }
  const char* ClassName() const noexcept override { return "EHttpError"; }

private:
  int FStatusCode;
};

// Time limits of one request, in milliseconds.
struct TTimeLimits {
  uint32_t ConnectMs = 10'000;  // to have the connection (and TLS) up
  uint32_t RequestMs = 60'000;  // for the whole request, answer included
};

// The largest body an answer may have unless a client sets another limit.
inline constexpr uint64_t kDefaultMaxBodyBytes = 16u * 1024 * 1024;

// What one request asks of the transport.
struct TRequest {
  std::string Method;  // "GET" or "DELETE"
  std::string Url;
  std::string Username;
  std::string Password;
  bool UseTls = false;
  std::string CaFile;  // empty: the system's trust store
  TTimeLimits Limits;
  bool WantBody = true;
  uint64_t MaxBodyBytes = kDefaultMaxBodyBytes;
};

// What came back: the final answer's status code, status line and body.
struct TAnswer {
  int StatusCode = 0;
  std::string StatusLine;
  std::string Body;
};

class THttpClient {
public:
  THttpClient() = default;
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  void SetUsername(std::string username) { FRequest.Username = std::move(username); }
  void SetPassword(std::string password) { FRequest.Password = std::move(password); }
  const std::string& Username() const noexcept { return FRequest.Username; }

  // Attaches (or detaches) the TLS layer.
  void SetUseTls(bool useTls) { FRequest.UseTls = useTls; }
  bool UseTls() const noexcept { return FRequest.UseTls; }

  void SetTimeLimits(TTimeLimits limits) { FRequest.Limits = limits; }
  const TTimeLimits& TimeLimits() const noexcept { return FRequest.Limits; }

  // The largest body accepted; a longer one fails the request.
  void SetMaxBodyBytes(uint64_t limit) { FRequest.MaxBodyBytes = limit; }

  // Trusts the CA certificates of this PEM file for this client's requests.
  void SetCaFile(std::string path) { FRequest.CaFile = std::move(path); }

  // The body of an answer in the 200s.
  std::string Get(const std::string& url);
  void Delete(const std::string& url);

  // Of the last answer (also of one that raised); 0 and empty when none came.
  int ResponseCode() const noexcept { return FResponseCode; }
  const std::string& ResponseText() const noexcept { return FResponseText; }

private:
  TAnswer Run(const char* method, const std::string& url, bool wantBody);

  TRequest FRequest;
  int FResponseCode = 0;
  std::string FResponseText;
};

// The version text of the TLS library behind the transport.
std::string TlsLibraryVersion();

// True when the address's first five characters, lower-cased, are "https".
bool IsHttpsAddress(std::string_view url);

// Percent-encodes every byte except the unreserved characters of RFC 3986
// (letters, digits, "-", ".", "_", "~"), so the text can only ever be part
// of one path segment.
std::string PercentEncode(std::string_view text);

namespace detail {
// The transport of the backend: sends one request and returns the final
// answer whatever its status; raises EHttpError (status 0) when none came.
TAnswer Perform(const TRequest& request);
std::string TransportTlsVersion();
// The failure of an answer whose body passed the limit.
EHttpError BodyTooLarge(uint64_t limit);
}  // namespace detail

}  // namespace rtl::http
