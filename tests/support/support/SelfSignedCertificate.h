#pragma once

#include <QSslCertificate>
#include <QSslKey>

struct SelfSignedCertificate {
    QSslCertificate certificate;
    QSslKey key;
};

// A fresh certificate for 127.0.0.1 and localhost, signed by its own key, valid for a day.
SelfSignedCertificate makeLoopbackCertificate();
