// Bounding a text by its size in UTF-8, as servers and agents count it, without cutting a
// character (an accent or an emoji's parts stay with their letter) in two.
#pragma once

#include <QString>

// The text itself when its UTF-8 form fits in `maxBytes`; otherwise its longest prefix of whole
// characters that does.
QString utf8Prefix(const QString &text, qsizetype maxBytes);
