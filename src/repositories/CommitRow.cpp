/*
 * Stacks a commit's title over its subtitle, both built once from CommitTexts in the constructor,
 * so a relative date stays as it was when the row was made.
 */
#include "repositories/CommitRow.h"

#include "ui/MireloFont.h"
#include "ui/Theming.h"
#include "repositories/CommitTexts.h"

#include <QVBoxLayout>

CommitRow::CommitRow(const mirelo::v1::Commit &commit, const QDateTime &now, QWidget *parent)
    : QWidget(parent)
    , m_title(new ElidedLabel(CommitTexts::title(commit), MireloFont::semibold13(), &ChromeColors<QColor>::ink,
                              Qt::ElideRight))
    , m_subtitle(new ThemedLabel(CommitTexts::subtitle(commit, now), MireloFont::ui(12), &ChromeColors<QColor>::muted,
                                 false))
{
    setObjectName(QStringLiteral("commitRow"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(4);
    // The labels are made without a parent; adding them to this layout makes the row their owner.
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    // The row passes its clicks to the list that holds it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString CommitRow::title() const
{
    return m_title->text();
}

QString CommitRow::subtitle() const
{
    return m_subtitle->text();
}

#include "moc_CommitRow.cpp"
