// Certificates for the test server, made fresh at every start: a test CA and a
// certificate for "localhost" from it, another CA with its own "localhost"
// certificate, and a certificate from the test CA for a different host name.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace zundel::testserver {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

struct Identity {
    Key key;
    Certificate certificate;
};

// A fresh RSA key (2048 bits: accepted by every TLS stack the tests meet).
Key makeKey();

// A self-signed CA certificate named `commonName`.
Certificate makeAuthority(EVP_PKEY* key, const std::string& commonName);

// A server certificate for the DNS name `hostName`, issued by `issuer`.
Certificate makeServerCertificate(EVP_PKEY* key, const std::string& hostName, X509* issuer, EVP_PKEY* issuerKey);

std::string pemOf(X509* certificate);

}  // namespace zundel::testserver
