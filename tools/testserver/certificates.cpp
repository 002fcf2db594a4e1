/*
 * Builds the RSA keys and X.509 certificates in memory with OpenSSL. Both kinds of certificate
 * start from makeBase, then get an issuer name and extensions, and are signed last, since the
 * signature covers all that was set before. An authority has to be complete before it issues a
 * server certificate, because its name and key identifier are copied into it. A failed allocation
 * or signature ends the process through die, so the returned pointers are not null.
 */
#include "certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace zundel::testserver {

namespace {

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "test server: %s failed\n", what);
    ERR_print_errors_fp(stderr);
    std::exit(1);
}

// Fits OpenSSL calls that report success as exactly 1; zero and negative results both end the
// process. X509_sign returns the signature's length instead, so its result is compared with 0.
void check(int ok, const char* what) {
    if (ok != 1) die(what);
}

// The context supplies what the value text refers to: "hash" needs the public key already set in
// the certificate, and "keyid:always" needs an issuer that carries a subject key identifier.
// X509_add_ext stores a copy at the end (-1), so this one is freed here.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) die("X509V3_EXT_conf_nid");
    check(X509_add_ext(certificate, extension, -1), "X509_add_ext");
    X509_EXTENSION_free(extension);
}

Certificate makeBase(EVP_PKEY* key, const std::string& commonName) {
    Certificate certificate(X509_new());
    if (!certificate) die("X509_new");
    // X.509 versions count from 0, so 2 means v3, which extensions require.
    check(X509_set_version(certificate.get(), 2), "X509_set_version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial), "RAND_bytes");
    serial[0] &= 0x7f;  // positive
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    if (number == nullptr || BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())) == nullptr) {
        die("serial number");
    }
    BN_free(number);
    // Valid from yesterday (clocks differ a little) for thirty days.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 30L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0),
          "X509_NAME_add_entry_by_txt");
    check(X509_set_pubkey(certificate.get(), key), "X509_set_pubkey");
    return certificate;
}

}  // namespace

Key makeKey() {
    Key key(EVP_RSA_gen(2048));
    if (!key) die("EVP_RSA_gen");
    return key;
}

Certificate makeAuthority(EVP_PKEY* key, const std::string& commonName) {
    Certificate certificate = makeBase(key, commonName);
    check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get())), "X509_set_issuer_name");
    addExtension(certificate.get(), certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), certificate.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(certificate.get(), certificate.get(), NID_subject_key_identifier, "hash");
    if (X509_sign(certificate.get(), key, EVP_sha256()) == 0) die("X509_sign");
    return certificate;
}

Certificate makeServerCertificate(EVP_PKEY* key, const std::string& hostName, X509* issuer, EVP_PKEY* issuerKey) {
    Certificate certificate = makeBase(key, hostName);
    check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer)), "X509_set_issuer_name");
    addExtension(certificate.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(certificate.get(), issuer, NID_ext_key_usage, "serverAuth");
    addExtension(certificate.get(), issuer, NID_subject_key_identifier, "hash");
    addExtension(certificate.get(), issuer, NID_authority_key_identifier, "keyid:always");
    // For "localhost" the text is "DNS:localhost". OpenSSL parses it as a comma-separated list, so
    // hostName must hold no comma.
    addExtension(certificate.get(), issuer, NID_subject_alt_name, ("DNS:" + hostName).c_str());
    if (X509_sign(certificate.get(), issuerKey, EVP_sha256()) == 0) die("X509_sign");
    return certificate;
}

std::string pemOf(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr || PEM_write_bio_X509(bio, certificate) != 1) die("PEM_write_bio_X509");
    char* data = nullptr;
    // The data belongs to the BIO and has no closing zero byte, so it is copied by its length
    // before the BIO is freed.
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

}  // namespace zundel::testserver
