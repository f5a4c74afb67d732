// Colours one line of source code: one regular expression per comment syntax splits the line into
// tokens, word rules per language give each word its kind, and the theme's code colours paint them.
#pragma once

#include "review/model/ReviewModel.h"
#include "ui/ColorTheme.h"

#include <QList>
#include <QStringView>
#include <QTextLayout>

#include <vector>

namespace SyntaxHighlighter {

enum class Kind { keyword, type, string, number, comment, identifier, whitespace, punctuation };

struct Token
{
    qsizetype start;
    qsizetype length;
    Kind kind;

    QStringView text(QStringView line) const { return line.mid(start, length); }
    bool operator==(const Token &) const = default;
};

// The tokens of `line` in order. Characters no alternative matches (the "0" of "0x1F") belong to no
// token; they are drawn in the plain colour.
std::vector<Token> tokens(QStringView line, Language language);

struct HighlightedLine
{
    QString text;
    // Cover every character of `text` exactly once, in order.
    QList<QTextLayout::FormatRange> formats;
};

// The line with a foreground colour on every run; an empty line becomes one uncoloured space so
// that it still takes a line's height. A direction control is drawn as a boxed mark of its own,
// one character for one, so the line shows in the order it is stored.
HighlightedLine highlight(const QString &line, Language language, const CodeColors<QColor> &code);
// The line's characters as `highlight` draws them.
QString shownCharacters(QString line);

QColor colorOf(Kind kind, const CodeColors<QColor> &code);

} // namespace SyntaxHighlighter
