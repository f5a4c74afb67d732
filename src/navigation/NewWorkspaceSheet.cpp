/*
 * Builds a form with one name field and turns a click on its default button into a request to the
 * account's workspaces. The busy flag, the field's text and the stored error drive what is shown:
 * follow() maps them to the button and the error label, so code that changes one of them has to
 * reach follow() afterwards. A request runs through create(), which sets busy before it waits and
 * clears it after the answer.
 */
#include "navigation/NewWorkspaceSheet.h"

#include "account/AccountStore.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>

NewWorkspaceSheet::NewWorkspaceSheet(AccountStore &account, QWidget *parent)
    : Sheet(400, parent)
    , m_account(account)
    , m_name(new SheetField(QStringLiteral("Name")))
    , m_errorLabel(new ThemedLabel({}, MireloFont::ui(12), &ChromeColors<QColor>::danger, true))
{
    setObjectName(QStringLiteral("newWorkspaceSheet"));
    addTitle(QStringLiteral("New Workspace"));
    addText(QStringLiteral("You become its owner. Mirelo switches to it; your other workspaces stay as they are."),
            true);
    stack()->addWidget(m_name);
    m_errorLabel->setObjectName(QStringLiteral("sheetError"));
    stack()->addWidget(m_errorLabel);
    QHBoxLayout *row = addButtonRow();
    connect(addCancelButton(row, QStringLiteral("Cancel")), &QAbstractButton::clicked, this, &QDialog::reject);
    connect(addDefaultButton(row, QStringLiteral("Create Workspace")), &QAbstractButton::clicked, this,
            [this] { create(); });
    connect(m_name->edit(), &QLineEdit::textChanged, this, [this] {
        m_name->setInvalid(false);
        follow();
    });
    m_name->edit()->setFocus();
    follow();
}

// An empty name is blank too, since the loop finds nothing to object to. " \t" is blank, " a" is
// not.
bool NewWorkspaceSheet::nameIsBlank(const QString &name)
{
    for (const QChar c : name) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}

QCoro::Task<> NewWorkspaceSheet::create()
{
    // The busy test keeps a second click from sending a second request while the first is under
    // way.
    if (m_busy || nameIsBlank(m_name->edit()->text()))
        co_return;
    setBusy(true);
    // The creation runs to its end even when the sheet is closed meanwhile.
    const QPointer<NewWorkspaceSheet> self(this);
    auto creating = m_account.workspaces().createWorkspace(m_name->edit()->text());
    const std::expected<void, ServerError> created = co_await std::move(creating);
    // The sheet may be gone after the wait, and the lines below use its members.
    if (!self)
        co_return;
    if (created) {
        accept();
        setBusy(false);
        co_return;
    }
    m_error = created.error().message;
    // Only the code "invalid" marks the field itself; other failures show just the message, which
    // setBusy() brings up through follow().
    m_name->setInvalid(created.error().code == QLatin1String("invalid"));
    setBusy(false);
}

void NewWorkspaceSheet::setBusy(bool busy)
{
    m_busy = busy;
    follow();
}

void NewWorkspaceSheet::follow()
{
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    defaultButton()->setEnabled(!m_busy && !nameIsBlank(m_name->edit()->text()));
}

#include "moc_NewWorkspaceSheet.cpp"
