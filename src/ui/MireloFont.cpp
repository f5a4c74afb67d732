#include "ui/MireloFont.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace MireloFont {

namespace {

constexpr int kTerminalPixelSize = 16;

QString terminalFamily()
{
    static const QString family = [] {
        const QFont configured = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // A desktop can name a proportional face as its "monospace" one; cells would not line up.
        if (QFontInfo(configured).fixedPitch())
            return QFontInfo(configured).family();
        return QStringLiteral("DejaVu Sans Mono");
    }();
    return family;
}

} // namespace

QFont terminal(TerminalFace face)
{
    QFont font(terminalFamily());
    font.setPixelSize(kTerminalPixelSize);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setKerning(false);
    font.setBold(face == TerminalFace::Bold || face == TerminalFace::BoldItalic);
    font.setItalic(face == TerminalFace::Italic || face == TerminalFace::BoldItalic);
    return font;
}

} // namespace MireloFont
