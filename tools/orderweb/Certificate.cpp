/*
 * Builds an EC key and an X.509 certificate signed with that same key, then writes both as PEM
 * files and returns their paths. The fields and extensions are filled in first and signed last,
 * since the signature covers them all. Checked steps go through Require, which turns a failure
 * into an exception, and the smart pointers then free the key and the certificate.
 */
#include "orderweb/Certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace orderweb {
namespace {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate: ") + what);
}

void AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is passed as both issuer and subject because it signs itself. The subject key
  // identifier is hashed from the key found through this context, so X509_set_pubkey has to come
  // before that extension.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Require(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so the extension made here still has to be freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

void WritePem(const std::string& path, auto&& write) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Require(f != nullptr, "cannot create file");
  bool ok = write(f);
  // The file is closed before the result is checked, so a failed write does not leak the handle
  // when Require throws.
  std::fclose(f);
  Require(ok, "cannot write file");
}

}  // namespace

TCertificate MakeSelfSignedCertificate(const std::string& dir, const std::string& name) {
  KeyPtr key(EVP_EC_gen("P-256"));
  Require(key != nullptr, "key generation");
  CertPtr cert(X509_new());
  Require(cert != nullptr, "allocation");
  X509* c = cert.get();
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(c, 2);
  unsigned char serial[8];
  Require(RAND_bytes(serial, sizeof serial) == 1, "serial");
  // Clearing the top bit keeps the serial a positive number that fits in eight bytes; a first byte
  // of 0xF3 becomes 0x73.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c));
  BN_free(bn);
  // Starting an hour in the past tolerates a client whose clock runs slightly behind. Together
  // with the 24 hours ahead, the window is 25 hours.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
  X509_set_pubkey(c, key.get());
  X509_NAME* subject = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Order web server"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  X509_set_issuer_name(c, subject);
  AddExtension(c, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(c, NID_key_usage, "critical,digitalSignature,keyCertSign");
  AddExtension(c, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  AddExtension(c, NID_subject_key_identifier, "hash");
  Require(X509_sign(c, key.get(), EVP_sha256()) > 0, "signing");

  TCertificate files{dir + "/" + name + ".crt", dir + "/" + name + ".key"};
  WritePem(files.CertFile, [&](FILE* f) { return PEM_write_X509(f, c) == 1; });
  WritePem(files.KeyFile, [&](FILE* f) {
    return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
  return files;
}

}  // namespace orderweb
