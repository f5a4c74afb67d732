/*
 * Lays out a modal dialog as a heading, the subclass's items and a closing button row inside the
 * kit's frame. The constructor makes the column and the heading; a subclass then fills column() in
 * order and calls addButtons() last, because that call appends the row.
 */
#include "repositories/RepositoriesSheet.h"

#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

RepositoriesSheet::RepositoriesSheet(int width, const QString &title, QWidget *parent)
    : Sheet(parent)
    , m_column(new QVBoxLayout)
    , m_title(new ThemedLabel(title, MireloFont::semibold15(), &ChromeColors<QColor>::ink, true))
    , m_cancel(new StyledButton(QStringLiteral("Cancel"), ButtonKind::secondary, 28))
{
    setModal(true);
    auto *content = new QWidget;
    content->setLayout(m_column);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    m_title->setAccessibleDescription(QStringLiteral("heading"));
    m_column->addWidget(m_title);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SheetFrame(width, content));
    // The dialog takes its layout's size hint and cannot be resized by hand, so it follows its
    // content when that grows or shrinks.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    setKeyButtons(nullptr, m_cancel);
}

void RepositoriesSheet::addButtons(QWidget *leading, StyledButton *action, int spacing)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    if (leading)
        row->addWidget(leading, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Cancel is made and connected in the constructor but enters the layout here, so a sheet that
    // does not call this method has no visible Cancel.
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addWidget(action, 0, Qt::AlignVCenter);
    m_column->addLayout(row);
}

#include "moc_RepositoriesSheet.cpp"
