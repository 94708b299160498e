// Self-signed certificates made on the spot, for a loopback HTTPS server that
// a client trusts by naming the certificate file as its CA file.
#pragma once

#include <string>

namespace orderweb {

struct TCertificate {
  std::string CertFile;  // PEM certificate, also usable as the CA file
  std::string KeyFile;   // PEM private key
};

// Writes <dir>/<name>.crt and <dir>/<name>.key: a P-256 key and a certificate
// valid for a day, for the host names 127.0.0.1 and localhost.
TCertificate MakeSelfSignedCertificate(const std::string& dir, const std::string& name);

}  // namespace orderweb
