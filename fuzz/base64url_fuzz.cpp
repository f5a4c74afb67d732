// Decodes any text as base64url and checks the result against Qt's strict decoder and against a
// round trip through the encoder.
#include "FuzzCheck.h"
#include "api/Base64URL.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes = fuzzBytes(data, size);
    // Latin-1 reaches every byte value; UTF-8 reaches characters beyond it.
    for (const QString &text : {QString::fromLatin1(bytes), QString::fromUtf8(bytes)}) {
        const std::optional<QByteArray> decoded = decodeBase64URL(text);
        if (!decoded)
            continue;
        require(decoded->size() <= (text.size() + 3) / 4 * 3, "three bytes at most for every four characters");

        QByteArray standard = text.toLatin1();
        standard.replace('-', '+').replace('_', '/');
        while (standard.size() % 4 != 0)
            standard.append('=');
        const auto qtDecoded = QByteArray::fromBase64Encoding(standard, QByteArray::AbortOnBase64DecodingErrors);
        require(qtDecoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && qtDecoded.decoded == *decoded,
                "the same bytes as Qt's strict decoder");

        const QByteArray encoded = decoded->toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        require(decodeBase64URL(QString::fromLatin1(encoded)) == decoded, "its own encoding decodes back");
    }
    return 0;
}
