/*
 * Builds a short-lived self-signed P-256 certificate with its private key, entirely in memory, and
 * returns both as Qt objects. The loopback variant only picks the names and delegates to the
 * general one. That one fills in the X.509 structure, signs it once its contents are complete,
 * writes certificate and key as PEM into memory BIOs, and lets Qt parse the text.
 */
#include "support/SelfSignedCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

// The freeing function is part of the type, so no deleter has to be passed where a pointer is
// made.
template<typename T, void (*Free)(T *)>
using OpenSslPtr = std::unique_ptr<T, decltype([](T *p) { Free(p); })>;

QByteArray bioText(BIO *bio)
{
    // The BIO only lends its buffer; the bytes are copied out before the BIO is freed.
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

} // namespace

SelfSignedCertificate makeLoopbackCertificate(CertificateNames names)
{
    return makeCertificate("127.0.0.1", names == CertificateNames::alternativeNames ? "IP:127.0.0.1,DNS:localhost" : "");
}

SelfSignedCertificate makeCertificate(const QByteArray &commonName, const QByteArray &alternativeNames)
{
    OpenSslPtr<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    OpenSslPtr<X509, X509_free> cert(X509_new());
    // X.509 counts versions from zero: 2 means version 3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.constData()), -1, -1, 0);
    // The issuer takes a copy of the subject, so the common name must already be in it.
    X509_set_issuer_name(cert.get(), name);

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    if (!alternativeNames.isEmpty()) {
        OpenSslPtr<X509_EXTENSION, X509_EXTENSION_free> extension(
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alternativeNames.constData()));
        // The certificate gets a copy; the pointer still frees its own extension.
        X509_add_ext(cert.get(), extension.get(), -1);
    }
    // The signature covers everything set above, so a later change to the certificate would
    // invalidate it.
    X509_sign(cert.get(), key.get(), EVP_sha256());

    OpenSslPtr<BIO, BIO_free_all> certPem(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(certPem.get(), cert.get());
    OpenSslPtr<BIO, BIO_free_all> keyPem(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);

    return {QSslCertificate(bioText(certPem.get()), QSsl::Pem), QSslKey(bioText(keyPem.get()), QSsl::Ec, QSsl::Pem)};
}
