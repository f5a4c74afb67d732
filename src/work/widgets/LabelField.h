// The workspace-wide label of one work connection, edited in place. It saves by itself on Return and
// when it loses focus, one save at a time; a running save sends the newest text after its answer, so
// the last text typed is the one that ends up stored. Next to the field it shows how the sidebar will
// call the connection with the text as typed, and under it the server's refusal.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class BusySpinner;
class ConnectionsStore;
class QLabel;
class QLineEdit;
class ThemedLabel;

class LabelField : public QWidget
{
    Q_OBJECT
public:
    LabelField(ConnectionsStore &connections, mirelo::v1::Connection connection, QWidget *parent = nullptr);

    // A newer copy of the connection: its label replaces the text unless the user is typing or a save runs.
    void setConnection(mirelo::v1::Connection connection);

    QLineEdit *edit() const { return m_edit; }
    QString preview() const;
    const std::optional<QString> &error() const { return m_error; }
    bool saving() const { return m_saving; }

    // Saves the text unless a save runs already; the running one picks up the newest text by itself.
    QCoro::Task<> save();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followText();
    void setError(std::optional<QString> error);
    void setSaving(bool saving);

    ConnectionsStore &m_connections;
    mirelo::v1::Connection m_connection;
    QLineEdit *m_edit;
    QWidget *m_frame = nullptr;
    BusySpinner *m_spinner;
    ThemedLabel *m_preview;
    ThemedLabel *m_errorLabel;
    std::optional<QString> m_error;
    bool m_saving = false;
};
