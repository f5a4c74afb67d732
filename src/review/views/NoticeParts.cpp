/*
 * Assembles the notices of the review page from small parts. textColumn() stacks lines made by
 * titleLine(), bodyLine() or titleWithLeadIn(), and noticeRow() sets that column between a symbol
 * and the buttons inside a tone box. The parts are created without parents and change hands as
 * they are added to layouts, so a caller should not delete them afterwards.
 */
#include "review/views/NoticeParts.h"

#include "ui/Boxes.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

QWidget *noticeRow(Tone tone, SymbolMark *symbol, QWidget *column, const QList<QWidget *> &buttons, NoticeLayout layout)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // Shared by the column and the buttons, so both sit on the same line: middles when centred,
    // tops otherwise.
    const Qt::Alignment align = layout == NoticeLayout::centred ? Qt::AlignVCenter : Qt::AlignTop;
    auto *symbolSlot = new QVBoxLayout;
    // In the top-aligned layouts the symbol is lowered by 2, and the stretch below it keeps it up
    // there when the text runs to several lines.
    symbolSlot->setContentsMargins(0, layout == NoticeLayout::centred ? 0 : 2, 0, 0);
    symbolSlot->addWidget(symbol);
    if (layout != NoticeLayout::centred)
        symbolSlot->addStretch(1);
    line->addLayout(symbolSlot);
    // With textFills the column has the only stretch factor and takes the spare width. In the
    // other layouts it has none, and the stretch added after it takes that width.
    line->addWidget(column, layout == NoticeLayout::textFills ? 1 : 0, align);
    if (layout != NoticeLayout::textFills)
        line->addStretch(1);
    // Buttons keep their whole titles; the text column wraps instead.
    for (QWidget *button : buttons) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        line->addWidget(button, 0, align);
    }
    return new ToneBox(tone, row);
}

QWidget *textColumn(const QList<QWidget *> &lines)
{
    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    for (QWidget *line : lines)
        stack->addWidget(line);
    return column;
}

QLabel *titleWithLeadIn(const QString &title, const QString &leadIn)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // The colour is written into the markup, so a theme change cannot reach it through the
    // palette; the whole text is composed again by the same function. The texts are captured by
    // value because this runs long after the call returns.
    const auto paint = [label, title, leadIn] {
        const QString family = MireloFont::ui(13).family();
        // All four values go into one arg() call, which replaces the markers in a single pass.
        // With chained calls, a title containing "%4" would have the lead-in inserted into it.
        label->setText(QStringLiteral("<span style=\"font-family:'%1'; font-size:12.5px; font-weight:600; color:%2\">%3</span>"
                                      "<span style=\"font-family:'%1'; font-size:13px; color:%2\">%4</span>")
                           .arg(family, currentChrome().ink.name(), title.toHtmlEscaped(), leadIn.toHtmlEscaped()));
    };
    paint();
    followTheme(label, paint);
    return label;
}

ThemedLabel *bodyLine(const QString &text, ChromeRole colour)
{
    return new ThemedLabel(text, MireloFont::ui(12), colour, true);
}

ThemedLabel *titleLine(const QString &text)
{
    return new ThemedLabel(text, MireloFont::ui(12.5, QFont::DemiBold), &ChromeColors<QColor>::ink, true);
}

QColor cautionTint()
{
    return currentChrome().chips.mixed.foreground;
}

#include "moc_NoticeParts.cpp"
