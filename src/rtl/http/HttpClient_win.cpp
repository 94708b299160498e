// The WinHTTP transport of the HTTP client (Windows): the system's own HTTP
// stack, with the system's TLS (Schannel) and certificate store. One session
// per request, as with the other backend: requests are rare, and nothing is
// carried over from a previous server or user.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <string>

#include "rtl/http/HttpClient.h"

namespace rtl::http::detail {
namespace {

using Clock = std::chrono::steady_clock;

struct Handle {
  HINTERNET H = nullptr;
  explicit Handle(HINTERNET h) : H(h) {}
  ~Handle() {
    if (H) WinHttpCloseHandle(H);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(const wchar_t* w, size_t len) {
  if (len == 0) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(len), s.data(), n, nullptr, nullptr);
  return s;
}

// The system's text for a WinHTTP or Windows error code.
std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
  if (winhttp && code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  DWORD n = FormatMessageW(flags, winhttp, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string s = Narrow(text, n);
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

// Texts for the failures a request meets most, where the system has none.
const char* KnownErrorText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "Operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "Could not resolve the host name";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "Could not connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection was reset or closed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server's answer could not be read";
    case ERROR_WINHTTP_SECURE_FAILURE: return "The TLS connection failed or the server's certificate was refused";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "The server's certificate is not issued by a trusted authority";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "The server's certificate does not name this host";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "The server's certificate has expired or is not yet valid";
    default: return nullptr;
  }
}

// A failed step: its text, its code and the peer it was talking to.
[[noreturn]] void Fail(const char* step, const std::string& peer, DWORD code = GetLastError()) {
  const char* known = KnownErrorText(code);
  std::string text = known ? std::string(known) : ErrorText(code);
  if (text.empty()) text = "error";
  throw EHttpError(std::string(step) + " " + peer + " failed: " + text + " (WinHTTP error " +
                   std::to_string(code) + ")");
}

struct Target {
  bool Https = false;
  std::wstring Host;
  INTERNET_PORT Port = 0;
  std::wstring PathAndQuery;
  std::string Peer;  // host:port, for error texts
};

Target Crack(const std::string& url) {
  std::wstring w = Wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(w.c_str(), static_cast<DWORD>(w.size()), 0, &parts))
    throw EHttpError("URL using bad/illegal format: " + url);
  Target t;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS)
    t.Https = true;
  else if (parts.nScheme != INTERNET_SCHEME_HTTP)
    throw EHttpError("Unsupported protocol: " + url);
  t.Host.assign(parts.lpszHostName, parts.dwHostNameLength);
  t.Port = parts.nPort;
  t.PathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  t.PathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (t.PathAndQuery.empty()) t.PathAndQuery = L"/";
  t.Peer = Narrow(t.Host.data(), t.Host.size()) + ":" + std::to_string(t.Port);
  return t;
}

// The first line of the answer's headers, as the server sent it.
std::string StatusLine(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (size == 0) return {};
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                           &size, WINHTTP_NO_HEADER_INDEX))
    return {};
  raw.resize(size / sizeof(wchar_t));
  const size_t end = raw.find(L"\r\n");
  return Narrow(raw.data(), end == std::wstring::npos ? raw.size() : end);
}

int StatusCode(HINTERNET request) {
  DWORD code = 0, size = sizeof code;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &code, &size, WINHTTP_NO_HEADER_INDEX);
  return static_cast<int>(code);
}

// The scheme to answer a server's challenge with: the strongest it offers.
DWORD ChooseScheme(DWORD offered) {
  for (DWORD scheme : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM, WINHTTP_AUTH_SCHEME_DIGEST,
                       WINHTTP_AUTH_SCHEME_BASIC})
    if (offered & scheme) return scheme;
  return 0;
}

// Bounds every blocking step by what is left of the whole request's time.
class Deadline {
public:
  Deadline(const TTimeLimits& limits)
      : FConnectMs(limits.ConnectMs), FEnd(Clock::now() + std::chrono::milliseconds(limits.RequestMs)) {}
  int LeftMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FEnd - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }
  // Gives the next step the time that is left; raises when none is.
  void Arm(HINTERNET request, const std::string& peer) const {
    int left = LeftMs();
    if (left == 0) Fail("Request to", peer, ERROR_WINHTTP_TIMEOUT);
    int connect = static_cast<int>(FConnectMs) < left ? static_cast<int>(FConnectMs) : left;
    WinHttpSetTimeouts(request, connect, connect, left, left);
    // Waiting for the answer's headers has a limit of its own.
    DWORD answerMs = static_cast<DWORD>(left);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answerMs, sizeof answerMs);
  }

private:
  uint32_t FConnectMs;
  Clock::time_point FEnd;
};

}  // namespace

TAnswer Perform(const TRequest& request) {
  const Target target = Crack(request.Url);
  if (target.Https && !request.UseTls)
    throw EHttpError("Protocol \"https\" not supported or disabled: " + request.Url);
  // The system's certificate store is the only trust this transport knows.
  if (!request.CaFile.empty())
    throw EHttpError("A CA file is not supported by the Windows transport; install the CA in the system's store");

  const Deadline deadline(request.Limits);
  // The order server is addressed directly; no proxy settings are followed.
  Handle session(WinHttpOpen(L"brskhttp/7.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.H) Fail("Opening an HTTP session for", target.Peer);
  Handle connection(WinHttpConnect(session.H, target.Host.c_str(), target.Port, 0));
  if (!connection.H) Fail("Connecting to", target.Peer);
  const std::wstring verb = Wide(request.Method);
  // WINHTTP_FLAG_SECURE keeps the system's verification of the server's
  // certificate and host name on: no SECURITY_FLAG_IGNORE_* is ever set.
  Handle req(WinHttpOpenRequest(connection.H, verb.c_str(), target.PathAndQuery.c_str(), nullptr,
                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                target.Https ? WINHTTP_FLAG_SECURE : 0));
  if (!req.H) Fail("Opening a request to", target.Peer);
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(req.H, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  // The client answers a challenge itself, below; no logged-on user's
  // credentials are offered to anyone.
  DWORD autoLogon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(req.H, WINHTTP_OPTION_AUTOLOGON_POLICY, &autoLogon, sizeof autoLogon);

  const bool haveCredentials = !request.Username.empty() || !request.Password.empty();
  const std::wstring user = Wide(request.Username), password = Wide(request.Password);
  TAnswer answer;
  // The challenge is answered once (WinHTTP carries a multi-leg scheme such
  // as NTLM through on its own); a server that still refuses gives its answer.
  for (int round = 0;; ++round) {
    deadline.Arm(req.H, target.Peer);
    if (!WinHttpSendRequest(req.H, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
      Fail("Connecting to", target.Peer);
    deadline.Arm(req.H, target.Peer);
    if (!WinHttpReceiveResponse(req.H, nullptr)) Fail("Receiving the answer of", target.Peer);
    answer.StatusCode = StatusCode(req.H);
    if (answer.StatusCode != 401 || !haveCredentials || round >= 1) break;
    DWORD offered = 0, first = 0, authTarget = 0;
    if (!WinHttpQueryAuthSchemes(req.H, &offered, &first, &authTarget)) break;
    const DWORD scheme = ChooseScheme(offered);
    if (scheme == 0 || !WinHttpSetCredentials(req.H, authTarget, scheme, user.c_str(), password.c_str(), nullptr))
      break;
  }
  answer.StatusLine = StatusLine(req.H);

  for (;;) {
    deadline.Arm(req.H, target.Peer);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(req.H, &available)) Fail("Reading the answer of", target.Peer);
    if (available == 0) break;
    std::string chunk(available, '\0');
    DWORD read = 0;
    if (!WinHttpReadData(req.H, chunk.data(), available, &read)) Fail("Reading the answer of", target.Peer);
    if (read == 0) break;
    if (!request.WantBody) continue;
    if (answer.Body.size() + uint64_t{read} > request.MaxBodyBytes) throw BodyTooLarge(request.MaxBodyBytes);
    answer.Body.append(chunk.data(), read);
  }
  return answer;
}

std::string TransportTlsVersion() { return "Schannel (the system's TLS)"; }

}  // namespace rtl::http::detail
