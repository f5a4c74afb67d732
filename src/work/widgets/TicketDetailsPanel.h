// The details of one Jira ticket: its key and type, a reload button and the link to the tracker, the
// summary and the status control, the fields, the description, the linked tickets, the attachments
// and the comments. The panel does not load the ticket: its host does, and hands it the details and
// the text of the last failed load. The panel asks for a reload and tells of a status move through
// its signals; only for the status control does it talk to the work store itself.
//
// Hosts: the ticket preview beside a ticket list and the details column of the ticket page.
#pragma once

#include "mirelo/v1/tickets.pb.h"
#include "ui/YieldingScrollArea.h"
#include "work/widgets/TicketStatus.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

class ConnectionsStore;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class WorkStore;

class TicketDetailsPanel : public QWidget
{
    Q_OBJECT
public:
    TicketDetailsPanel(WorkStore &work, ConnectionsStore &connections, QString connectionID, QWidget *parent = nullptr);

    // What the host holds now: the key it asked for, the details once a load succeeded, and the
    // message of the last failed load. Details with an error show the error above them.
    void setTicket(const QString &key, const std::optional<mirelo::v1::TicketDetails> &details,
                   const std::optional<QString> &error);

    const QString &key() const { return m_key; }
    const std::optional<mirelo::v1::TicketDetails> &details() const { return m_details; }
    const std::optional<QString> &error() const { return m_error; }
    StatusControl *statusControl() const { return m_status; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // How many items of the details column are built; the rest are built as they scroll into view.
    qsizetype builtItems() const { return m_built; }
    qsizetype itemCount() const { return qsizetype(m_items.size()); }

    // The status control's operations, against the work store.
    QCoro::Task<std::expected<std::vector<StatusOption>, StatusError>> loadStatusOptions();
    QCoro::Task<std::expected<void, StatusError>> moveStatus(StatusOption option);

signals:
    // "Load the ticket again" or "Try Again".
    void reloadRequested();
    // The list of statuses found that someone else moved the ticket. A move through the status control
    // is the work store's to report, as every other move is.
    void moved(const std::optional<mirelo::v1::Ticket> &ticket);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void buildItems();
    void fill();
    void takeStatusControl();
    QWidget *header();
    QWidget *summary();
    QWidget *fields();
    QWidget *description();
    QWidget *links();
    QWidget *attachments();

    WorkStore &m_work;
    ConnectionsStore &m_connections;
    QString m_connectionID;
    QString m_key;
    std::optional<mirelo::v1::TicketDetails> m_details;
    std::optional<QString> m_error;

    QStackedLayout *m_stack;
    QWidget *m_state = nullptr;
    YieldingScrollArea *m_scroll;
    QWidget *m_content;
    QVBoxLayout *m_column;
    // The details column, built item by item as it scrolls into view.
    std::vector<std::function<QWidget *()>> m_items;
    qsizetype m_built = 0;
    QPointer<StatusControl> m_status;
};
