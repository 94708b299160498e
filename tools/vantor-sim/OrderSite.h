// The demonstration's order web server: a copy of a folder of order documents
// served on 127.0.0.1 under Basic authentication, over HTTP or over HTTPS
// with a certificate made on the spot. Deletions work on the copy only, so
// the sample folder stays as it is.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "orderweb/WebServer.h"

namespace vantorsim {

struct TOrderSiteOptions {
  std::filesystem::path Folder;   // the order documents to serve
  std::filesystem::path WorkDir;  // where the copy and the certificate go
  int Port = 0;                   // 0: any free port
  bool Https = false;
  std::string Username;
  std::string Password;
};

class TOrderSite {
public:
  // `say` receives one line per answered request.
  TOrderSite(const TOrderSiteOptions& options, std::function<void(const std::string&)> say);
  ~TOrderSite();

  // The base address of the order files, ending in "/".
  std::string FilesURL() const;
  // The certificate to trust for HTTPS (empty for HTTP).
  const std::string& CertificateFile() const { return FCertificate.CertFile; }
  const std::filesystem::path& ServedFolder() const { return FServed; }
  // Puts the document `name` of `folder` back into the served copy; false
  // when there is no such document.
  bool Republish(const std::string& name, const std::filesystem::path& folder);
  void Stop();

private:
  orderweb::TCertificate FCertificate;
  std::filesystem::path FServed;
  std::unique_ptr<orderweb::TWebServer> FServer;
};

}  // namespace vantorsim
