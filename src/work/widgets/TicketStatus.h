// A ticket's status as the ticket views show it: the colours and label of a status kind (the
// tracker's own word for the category of a status), and the status control, a coloured pill that
// lists the statuses a ticket can move to and moves it. The control never talks to a tracker: the
// view that embeds it hands it the two operations, and it shows what they give.
#pragma once

#include "mirelo/v1/connections.pb.h"
#include "ui/ColorTheme.h"
#include "work/WorkStore.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

class BusySpinner;
class ConnectionsStore;
class QLabel;
class QVBoxLayout;
class ThemedLabel;

namespace TicketStatus {

// Kinds are compared as exact text: "Done" is not "done", and every unknown kind reads as to do.
ChipStyle categoryColor(const ChromeColors<QColor> &chrome, const QString &kind);
// The same, in the theme on screen now, so that a change of theme shows at the next paint.
ChipStyle categoryColor(const QString &kind);
// "In progress", "Done", "Canceled", "Triage", "Backlog" or "To do".
QString categoryLabel(const QString &kind);

// The rows of the list: the answer as it is when it marks a current status, else the current
// status first (with an empty id) and the answer after it.
std::vector<StatusOption> shownRows(const std::vector<StatusOption> &answer, const QString &status,
                                    const QString &kind);

} // namespace TicketStatus

// Why the statuses could not be listed or the move failed: the sentence to show, and the server's
// code when the server refused ("permission_denied" offers to link the tracker account again).
struct StatusError
{
    QString message;
    QString serverCode;
    bool operator==(const StatusError &) const = default;
};

// The pill itself: a dot (or a spinner while moving), the status name and a chevron, in the colours
// of its kind.
class StatusPill : public QAbstractButton
{
    Q_OBJECT
public:
    explicit StatusPill(QWidget *parent = nullptr);
    void present(const QString &name, const QString &kind, bool moving, bool open);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_kind;
    bool m_moving = false;
    bool m_open = false;
    BusySpinner *m_spinner;
};

class StatusControl : public QWidget
{
    Q_OBJECT
public:
    using Options = std::function<QCoro::Task<std::expected<std::vector<StatusOption>, StatusError>>()>;
    using Move = std::function<QCoro::Task<std::expected<void, StatusError>>(StatusOption)>;

    struct Failure
    {
        QString name;
        StatusError error;
        bool operator==(const Failure &) const = default;
    };

    StatusControl(ConnectionsStore &connections, QString key, mirelo::v1::Provider provider, QString connection,
                  Options options, Move move, QWidget *parent = nullptr);
    ~StatusControl() override;

    // The status that the embedding view holds now, with the detail line beside the pill.
    void setStatus(const QString &status, const QString &kind, const QString &detail);

    const QString &status() const { return m_status; }
    bool isOpen() const { return m_popup != nullptr; }
    const std::optional<std::vector<StatusOption>> &loaded() const { return m_loaded; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const std::optional<StatusOption> &moving() const { return m_moving; }
    const std::optional<Failure> &failure() const { return m_failure; }
    StatusPill *pill() const { return m_pill; }
    // The open list, or none.
    QFrame *list() const { return m_popup; }

    // A click on the pill: opens the list and loads it afresh.
    void open();
    void close();
    // A click on a row of the list.
    void choose(const StatusOption &option);
    void relink();
    void dismissFailure();

signals:
    // Any of the control's own state changed.
    void stateChanged();

private:
    QCoro::Task<> load(quint64 opening);
    QCoro::Task<> performMove(StatusOption option);
    void follow();
    void fillList();
    QWidget *failureBox();

    ConnectionsStore &m_connections;
    QString m_key;
    mirelo::v1::Provider m_provider;
    QString m_connection;
    Options m_options;
    Move m_move;
    QString m_status;
    QString m_kind;
    QString m_detail;

    std::optional<std::vector<StatusOption>> m_loaded;
    std::optional<QString> m_loadError;
    std::optional<StatusOption> m_moving;
    std::optional<Failure> m_failure;
    // Each opening of the list loads afresh; an answer for an earlier opening is dropped.
    quint64 m_openings = 0;

    StatusPill *m_pill;
    QWidget *m_pillHolder;
    ThemedLabel *m_detailLabel;
    ThemedLabel *m_movingLabel;
    QVBoxLayout *m_column;
    QWidget *m_failureBox = nullptr;
    QPointer<QFrame> m_popup;
    QVBoxLayout *m_listRows = nullptr;
};
