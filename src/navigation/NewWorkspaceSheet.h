// The sheet in which the user names and creates a workspace. On success the account switches to it
// and the sheet closes; a failure stays in the sheet under the name.
#pragma once

#include "ui/Sheet.h"

#include <QCoro/QCoroTask>

#include <optional>

class AccountStore;
class QLabel;

class NewWorkspaceSheet : public Sheet
{
    Q_OBJECT
public:
    NewWorkspaceSheet(AccountStore &account, QWidget *parent = nullptr);

    SheetField *nameField() const { return m_name; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    // Spaces and tabs around the name do not make it a name; line breaks do, and the store refuses them.
    static bool nameIsBlank(const QString &name);

private:
    QCoro::Task<> create();
    void setBusy(bool busy);
    void follow();

    AccountStore &m_account;
    SheetField *m_name;
    QLabel *m_errorLabel;
    bool m_busy = false;
    std::optional<QString> m_error;
};
