/*
 * Listens on a loopback port and serves connections one after another on a single thread: each
 * request's head is read and split, recorded, handed to the handler, and answered with the string
 * that comes back. The handler runs on that thread, so while it works no other connection is
 * taken. FLock guards the records, which a test copies through Seen() from its own thread.
 */
#include "LoopbackServer_win.h"

#include <ws2tcpip.h>

#include <cctype>
#include <stdexcept>

namespace rtl::http::testing {

TLoopbackServer::TLoopbackServer(THandler handler) : FHandler(std::move(handler)) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  FListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(FListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(FListener, 16) != 0)
    throw std::runtime_error("loopback server: cannot listen");
  int len = sizeof addr;
  getsockname(FListener, reinterpret_cast<sockaddr*>(&addr), &len);
  FPort = ntohs(addr.sin_port);
  FThread = std::thread([this] { Serve(); });
}

TLoopbackServer::~TLoopbackServer() {
  // Set before the socket is closed, so that the loop ends whichever it meets first. FHeld needs
  // no lock after the join, since the thread that adds to it is gone.
  FStop = true;
  closesocket(FListener);  // ends the accept
  FThread.join();
  for (SOCKET s : FHeld) closesocket(s);
  WSACleanup();
}

std::vector<TSeenRequest> TLoopbackServer::Seen() const {
  std::lock_guard<std::mutex> g(FLock);
  return FSeen;
}

std::string TLoopbackServer::Answer(const std::string& status, const std::string& body,
                                    const std::string& extraHeaders) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

void TLoopbackServer::Serve() {
  while (!FStop) {
    SOCKET client = accept(FListener, nullptr, nullptr);
    if (client == INVALID_SOCKET) break;
    Handle(client);
  }
}

void TLoopbackServer::Handle(SOCKET client) {
  // A peer that never finishes its request (a TLS hello, say) cannot hold the server.
  DWORD patienceMs = 2000;
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patienceMs), sizeof patienceMs);
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    int n = recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  TSeenRequest r;
  size_t lineEnd = head.find("\r\n");
  std::string line = head.substr(0, lineEnd);
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  // For "GET /order.xml HTTP/1.1" the blanks are at 3 and 14, so Path is the ten characters from
  // 4. A line without two blanks leaves both fields empty.
  if (sp1 != std::string::npos && sp2 > sp1) {
    r.Method = line.substr(0, sp1);
    r.Path = line.substr(sp1 + 1, sp2 - sp1 - 1);
  }
  // at stands on the line break before the next header, hence the 2. The blank line has no colon
  // and adds nothing.
  for (size_t at = lineEnd; at != std::string::npos && at + 2 < head.size();) {
    size_t next = head.find("\r\n", at + 2);
    std::string h = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    size_t colon = h.find(':');
    if (colon != std::string::npos) {
      std::string name = h.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t v = h.find_first_not_of(' ', colon + 1);
      r.Headers[name] = v == std::string::npos ? "" : h.substr(v);
    }
    at = next;
  }
  {
    // Recorded before the answer goes out, so a client that has its answer finds its request in
    // Seen().
    std::lock_guard<std::mutex> g(FLock);
    FSeen.push_back(r);
  }
  const std::string answer = FHandler(r);
  if (answer.empty()) {  // say nothing, keep the line open
    std::lock_guard<std::mutex> g(FLock);
    FHeld.push_back(client);
    return;
  }
  send(client, answer.data(), static_cast<int>(answer.size()), 0);
  shutdown(client, SD_SEND);
  closesocket(client);
}

}  // namespace rtl::http::testing
