// The page of one work connection: the connection's header and its list (Jira tickets or Linear
// issues), the card of a connection that needs linking, or why the page has nothing to show. For
// Jira, a ticket chosen in the list is previewed in a pane beside it; the arrow keys move the
// preview, Return opens the ticket's page and Escape closes the preview.
#pragma once

#include "mirelo/v1/connections.pb.h"
#include "ui/Buttons.h"
#include "ui/PageHeading.h"
#include "work/views/JiraTicketsView.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AccountStore;
class ConnectionsStore;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class ResizeHandle;
class TicketPreview;
class UserDefaults;
class WorkPinsStore;
class WorkStore;

class WorkConnectionView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    static constexpr double defaultPreviewWidth = 420;

    WorkConnectionView(AccountStore &account, ConnectionsStore &connections, WorkStore &work, WorkPinsStore &pins,
                       UserDefaults &defaults, QString id, QWidget *parent = nullptr);

    PageHeading *pageHeading() override { return &m_heading; }

    const std::optional<QString> &previewed() const { return m_previewed; }
    void preview(const QString &key);
    // The widest the preview may be on a page `pageWidth` wide.
    static double largestPreviewWidth(double pageWidth);
    double previewWidth() const;
    JiraTicketsView *ticketList() const { return m_tickets; }
    TicketPreview *previewPane() const { return m_preview; }

signals:
    void openTicketRequested(const QString &connectionID, const QString &key);
    void workSettingsRequested(const QString &connectionID);
    void automateRequested(const ListToAutomate &list);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Handles the list's keys: the arrows walk the preview, Return opens it, Escape closes it.
    bool listKey(QKeyEvent *event);
    void follow();
    void followTitle();
    void build();
    void showPreview();
    void scrollToPreview();
    void open(const QString &key);
    bool previewAllowed() const;
    QWidget *header(const mirelo::v1::Connection &connection);

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    WorkStore &m_work;
    WorkPinsStore &m_pins;
    UserDefaults &m_defaults;
    QString m_id;
    PageHeading m_heading;
    std::optional<QString> m_previewed;
    // What the list pane was built for: none, gone, unlinked, Jira or Linear, with the provider.
    QString m_shape;

    QHBoxLayout *m_row;
    QWidget *m_listPane;
    QVBoxLayout *m_listColumn;
    QWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPointer<JiraTicketsView> m_tickets;
    QPointer<StyledButton> m_refresh;
    ResizeHandle *m_handle;
    TicketPreview *m_preview;
};
