#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

struct SelfSignedCertificate {
    QSslCertificate certificate;
    QSslKey key;
};

// How a certificate names its hosts: in subject alternative names, as certificates must, or in the
// subject's common name alone, as old ones did.
enum class CertificateNames { alternativeNames, commonNameOnly };

// A fresh certificate for 127.0.0.1 and localhost (the common name 127.0.0.1 only, with
// `commonNameOnly`), signed by its own key, valid for a day.
SelfSignedCertificate makeLoopbackCertificate(CertificateNames names = CertificateNames::alternativeNames);

// A fresh self-signed certificate for `commonName`, with the subject alternative names `alternativeNames`
// in OpenSSL's notation ("DNS:*.example.com,IP:127.0.0.1"), or none when it is empty.
SelfSignedCertificate makeCertificate(const QByteArray &commonName, const QByteArray &alternativeNames);
