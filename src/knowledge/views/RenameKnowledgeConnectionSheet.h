// The sheet that sets or clears a connection's label, which names it in the sidebar for everyone in
// the workspace. It edits a copy, shows what the sidebar will call the connection as the user types,
// and saves through the connections store: a saved label closes it, a failure stays with its message.
#pragma once

#include "ui/Sheet.h"

#include "mirelo/v1/connections.pb.h"

#include <QCoro/QCoroTask>

class AccountStore;
class ConnectionsStore;
class QLabel;
class SheetField;
class WorkConnectionCard;

class RenameKnowledgeConnectionSheet : public Sheet
{
    Q_OBJECT
public:
    static constexpr int labelLimit = 32;

    RenameKnowledgeConnectionSheet(ConnectionsStore &connections, mirelo::v1::Connection connection,
                                   QWidget *parent = nullptr);

    SheetField *field() const { return m_field; }
    QLabel *preview() const { return m_preview; }
    const std::optional<QString> &error() const { return m_error; }
    bool saving() const { return m_saving; }

    // At most `labelLimit` characters as the user sees them.
    static QString limited(const QString &text);
    // Without spaces and tabs at either end; line breaks stay.
    static QString trimmedLabel(const QString &text);
    // "site", "workspace"...: what the label stands in for.
    static QString providerNoun(mirelo::v1::Provider provider);

    // Saves the label as typed, trimmed; a second call while one runs does nothing.
    QCoro::Task<> save();

private:
    void followEdit();
    void followSaving();

    ConnectionsStore &m_connections;
    mirelo::v1::Connection m_connection;
    SheetField *m_field;
    QLabel *m_preview;
    QLabel *m_errorLabel;
    QWidget *m_spinner;
    std::optional<QString> m_error;
    bool m_saving = false;
};

// The card of a knowledge connection, whose "Rename…" opens this sheet for a manager.
WorkConnectionCard *knowledgeConnectionCard(AccountStore &account, ConnectionsStore &connections,
                                            mirelo::v1::Connection connection);
