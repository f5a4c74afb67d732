#include "agents/widgets/DraftField.h"

#include "ui/Theming.h"
#include "agents/widgets/TranscriptRows.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

DraftField::DraftField(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFont(TranscriptRows::transcriptFont());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setTabChangesFocus(true);
    recolour();
    followTheme(this, [this] { recolour(); });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitLines(); });
    fitLines();
}

void DraftField::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && (event->modifiers() & Qt::ShiftModifier)) {
        // A new line of the message rather than the editor's soft break.
        textCursor().insertText(QStringLiteral("\n"));
        return;
    }
    // Control-Return belongs to the Send button's shortcut.
    if (isReturn && !(event->modifiers() & Qt::ControlModifier)) {
        Q_EMIT submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DraftField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    fitLines();
}

void DraftField::recolour()
{
    QPalette colours = palette();
    colours.setColor(QPalette::Text, currentCode().plain);
    colours.setColor(QPalette::PlaceholderText, currentChrome().muted);
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
}

void DraftField::fitLines()
{
    // The plain-text layout measures its document in lines, wrapped ones included.
    const int lines = std::clamp(int(document()->documentLayout()->documentSize().height()), 1, maxLines);
    const qreal margins = 2 * document()->documentMargin() + contentsMargins().top() + contentsMargins().bottom();
    const int height = int(std::ceil(lines * QFontMetricsF(font()).height() + margins)) + 1;
    // Below eight lines the field is as tall as its text, so a scroll bar would only flicker.
    setVerticalScrollBarPolicy(lines < maxLines ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (height != this->height())
        setFixedHeight(height);
}

#include "moc_DraftField.cpp"
