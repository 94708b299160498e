/*
 * Runs an HTTP or HTTPS server on a background thread and checks credentials before a request
 * reaches its routes. The pre-routing handler records the request, then either lets routing go on
 * or answers 401 with a challenge; the logger later passes the request and its status to the
 * listener. FMutex guards the records, the listener and the stop flag, which server threads and
 * callers share. Credentials and routes are not under that lock, so they must be set before Start.
 */
#include "orderweb/WebServer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <map>
#include <stdexcept>

namespace orderweb {
namespace {

constexpr const char* kRealm = "orders";

std::string Hex(const unsigned char* data, size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0x0F];
  }
  return out;
}

std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  return Hex(digest, size);
}

// Each three bytes become four characters, and a shorter tail is padded: "Man" gives "TWFu" and
// "M" gives "TQ==". The casts to unsigned char keep bytes above 127 from being sign-extended into
// the other bits.
std::string Base64(const std::string& text) {
  static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for texts shorter than two bytes.
  for (; i + 2 < text.size(); i += 3) {
    unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8 | (unsigned char)text[i + 2];
    out += table[v >> 18 & 63]; out += table[v >> 12 & 63]; out += table[v >> 6 & 63]; out += table[v & 63];
  }
  if (i + 1 == text.size()) {
    unsigned v = (unsigned char)text[i] << 16;
    out += table[v >> 18 & 63]; out += table[v >> 12 & 63]; out += "==";
  } else if (i + 2 == text.size()) {
    unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8;
    out += table[v >> 18 & 63]; out += table[v >> 12 & 63]; out += table[v >> 6 & 63]; out += '=';
  }
  return out;
}

// The name="value" and name=token pairs after "Digest ".
std::map<std::string, std::string> DigestFields(const std::string& header) {
  std::map<std::string, std::string> fields;
  size_t i = header.find(' ');
  while (i != std::string::npos && i < header.size()) {
    while (i < header.size() && (header[i] == ' ' || header[i] == ',')) ++i;
    size_t eq = header.find('=', i);
    if (eq == std::string::npos) break;
    std::string name = header.substr(i, eq - i);
    std::string value;
    i = eq + 1;
    // A quoted value runs to its closing quote and may contain commas; a bare token such as
    // nc=00000001 ends at the next comma or at the end of the header. A missing closing quote ends
    // the parsing and keeps the fields read so far.
    if (i < header.size() && header[i] == '"') {
      size_t end = header.find('"', i + 1);
      if (end == std::string::npos) break;
      value = header.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      size_t end = header.find(',', i);
      value = header.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end;
    }
    fields[name] = value;
  }
  return fields;
}

}  // namespace

TWebServer::TWebServer(const TCertificate* tls) : FTls(tls != nullptr) {
  if (tls) {
    FServer = std::make_unique<httplib::SSLServer>(tls->CertFile.c_str(), tls->KeyFile.c_str());
    // The SSL server's constructor does not throw for a bad certificate or key, so the result has
    // to be asked for here.
    if (!FServer->is_valid()) throw std::runtime_error("web server: the certificate was not accepted");
  } else {
    FServer = std::make_unique<httplib::Server>();
  }
  // Drawn once per server: 16 bytes become 32 hex digits, which Challenge sends and Authorized
  // expects back.
  unsigned char nonce[16];
  RAND_bytes(nonce, sizeof nonce);
  FNonce = Hex(nonce, sizeof nonce);
  // A connection closes after its first response, so a client's next request, such as the retry
  // after a challenge, opens a new one.
  FServer->set_keep_alive_max_count(1);
  FServer->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    {
      // Recorded before the credentials are checked, so refused requests appear in Requests too.
      std::lock_guard lock(FMutex);
      FRequests.push_back({req.method, req.target, req.path, req.get_header_value("Authorization")});
    }
    if (Authorized(req)) return httplib::Server::HandlerResponse::Unhandled;
    Challenge(res);
    return httplib::Server::HandlerResponse::Handled;
  });
  FServer->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    std::function<void(const TRequestRecord&, int)> listener;
    {
      // The listener is copied and called without the lock, because one that calls Requests or
      // SetListener would otherwise block on FMutex.
      std::lock_guard lock(FMutex);
      listener = FListener;
    }
    if (listener) listener({req.method, req.target, req.path, req.get_header_value("Authorization")}, res.status);
  });
}

TWebServer::~TWebServer() { Stop(); }

void TWebServer::RequireAuth(TAuth scheme, std::string username, std::string password) {
  FAuth = scheme;
  FUsername = std::move(username);
  FPassword = std::move(password);
}

bool TWebServer::Authorized(const httplib::Request& req) const {
  if (FAuth == TAuth::None) return true;
  std::string header = req.get_header_value("Authorization");
  if (FAuth == TAuth::Basic) return header == "Basic " + Base64(FUsername + ":" + FPassword);
  if (!header.starts_with("Digest ")) return false;
  auto f = DigestFields(header);
  // A field the client left out reads as an empty string through operator[]. The uri is compared
  // with the raw target, since the client computed its hash over the undecoded form.
  if (f["username"] != FUsername || f["realm"] != kRealm || f["nonce"] != FNonce || f["uri"] != req.target)
    return false;
  std::string ha1 = Md5Hex(FUsername + ":" + kRealm + ":" + FPassword);
  std::string ha2 = Md5Hex(req.method + ":" + f["uri"]);
  // Without a qop the response hash uses the shorter, older form; with one it also covers the
  // nonce count and the client's nonce.
  std::string expected = f["qop"].empty()
                             ? Md5Hex(ha1 + ":" + FNonce + ":" + ha2)
                             : Md5Hex(ha1 + ":" + FNonce + ":" + f["nc"] + ":" + f["cnonce"] + ":" + f["qop"] + ":" + ha2);
  return f["response"] == expected;
}

void TWebServer::Challenge(httplib::Response& res) const {
  res.status = 401;
  if (FAuth == TAuth::Basic) {
    res.set_header("WWW-Authenticate", std::string("Basic realm=\"") + kRealm + "\"");
  } else {
    res.set_header("WWW-Authenticate", std::string("Digest realm=\"") + kRealm + "\", qop=\"auth\", nonce=\"" +
                                           FNonce + "\", algorithm=MD5");
  }
  res.set_content("Authentication required", "text/plain");
}

int TWebServer::Start(int port) {
  // Binding happens on the calling thread, so the chosen port is known on return and a failure
  // throws before any thread exists.
  FPort = port == 0 ? FServer->bind_to_any_port("127.0.0.1") : (FServer->bind_to_port("127.0.0.1", port) ? port : -1);
  if (FPort <= 0) throw std::runtime_error("web server: cannot listen on 127.0.0.1:" + std::to_string(port));
  FThread = std::thread([this] { FServer->listen_after_bind(); });
  return FPort;
}

void TWebServer::Stop() {
  {
    // The flag is set and announced before the join, because a handler inside HoldUntilStopped
    // would otherwise keep the join waiting until its limit ran out. A second Stop, or one without
    // a successful Start, finds no joinable thread and skips the rest.
    std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FStopped.notify_all();
  if (FThread.joinable()) {
    // stop() does nothing before the listening loop runs: wait for it first.
    for (int i = 0; i < 5000 && !FServer->is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FServer->stop();
    FThread.join();
  }
}

std::string TWebServer::BaseUrl() const {
  return std::string(FTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(FPort);
}

void TWebServer::HoldUntilStopped(std::chrono::milliseconds limit) {
  std::unique_lock lock(FMutex);
  // The wait releases FMutex, so other requests can still be recorded. The predicate makes it
  // return at once after Stop has begun and ignores spurious wake-ups.
  FStopped.wait_for(lock, limit, [this] { return FStopping; });
}

void TWebServer::SetListener(std::function<void(const TRequestRecord&, int)> listener) {
  std::lock_guard lock(FMutex);
  FListener = std::move(listener);
}

std::vector<TRequestRecord> TWebServer::Requests() const {
  std::lock_guard lock(FMutex);
  return FRequests;
}

}  // namespace orderweb
