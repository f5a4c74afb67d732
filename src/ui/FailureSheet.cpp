/*
 * Builds a sheet with a fixed title, the failure's sentence and a single OK button that closes it
 * through reject, so the dialog never reports acceptance. The message label is kept so that follow
 * can swap its text in place.
 */
#include "ui/FailureSheet.h"

#include "ui/Buttons.h"

#include <QHBoxLayout>
#include <QLabel>

FailureSheet::FailureSheet(const QString &message, QWidget *parent)
    : Sheet(400, parent)
{
    setObjectName(QStringLiteral("failureAlert"));
    addTitle(QStringLiteral("Mirelo could not finish"));
    m_message = addText(message);
    m_message->setObjectName(QStringLiteral("failureMessage"));
    QHBoxLayout *row = addButtonRow();
    StyledButton *ok = addDefaultButton(row, QStringLiteral("OK"));
    setKeyButtons(ok, ok);
    connect(ok, &QAbstractButton::clicked, this, &FailureSheet::reject);
}

void FailureSheet::follow(const QString &message)
{
    m_message->setText(message);
}

#include "moc_FailureSheet.cpp"
