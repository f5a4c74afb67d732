// Bounding a text by its size in UTF-8, as servers and agents count it, without cutting a
// character (an accent or an emoji's parts stay with their letter) in two.
#pragma once

#include <QString>
#include <QStringView>

// The length of the text's UTF-8 form, without making it. A lone surrogate counts as the
// replacement character it is written as, three bytes.
qsizetype utf8Length(QStringView text);

// The text itself when its UTF-8 form fits in `maxBytes`; otherwise its longest prefix of whole
// characters that does.
QString utf8Prefix(const QString &text, qsizetype maxBytes);
