// A ticket's status as a chip that opens the list of states the ticket can move to. The list is
// read afresh every time it opens; choosing a state moves the ticket and says so while the move
// runs, and a failed move stays on screen until dismissed, with a way to link the tracker account
// again when the tracker refused the user. The caller gives the reading and the move.
#pragma once

#include "api/ServerError.h"
#include "work/WorkStore.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

class QMenu;
class StyledButton;
class ThemedLabel;

class StatusControl : public QWidget
{
    Q_OBJECT
public:
    using Options = std::function<QCoro::Task<std::expected<std::vector<StatusOption>, ServerError>>()>;
    using Move = std::function<QCoro::Task<std::expected<void, ServerError>>(StatusOption)>;

    struct Failure
    {
        QString sentence;
        QString message;
        bool permissionDenied = false;
        bool operator==(const Failure &) const = default;
    };

    // `provider` names the tracker in the offer to link its account again.
    StatusControl(QString key, QString provider, Options options, Move move, QWidget *parent = nullptr);

    void setStatus(const QString &status, const QString &kind, const QString &detail);
    QString status() const;

    // Opens the list: the earlier states and error go, and the states are read again.
    void openList();
    QMenu *list() const { return m_list; }
    // The states of the last reading, or its error, while the list is open.
    const std::vector<StatusOption> &options() const { return m_options; }
    const std::optional<QString> &optionsError() const { return m_optionsError; }
    // "Moving <key> to <name>…" while a move runs.
    std::optional<QString> movingText() const;
    const std::optional<Failure> &failure() const { return m_failure; }
    QCoro::Task<> choose(StatusOption option);

signals:
    // The tracker refused the user: the caller offers to link the account again.
    void relinkRequested();

private:
    QCoro::Task<> readOptions(quint64 opening);
    void fillList();
    void follow();

    QString m_key;
    QString m_provider;
    Options m_readOptions;
    Move m_move;
    QString m_kind;
    quint64 m_openings = 0;
    std::vector<StatusOption> m_options;
    std::optional<QString> m_optionsError;
    bool m_reading = false;
    std::optional<QString> m_moving;
    std::optional<Failure> m_failure;

    QAbstractButton *m_chip;
    ThemedLabel *m_detail;
    QMenu *m_list;
    ThemedLabel *m_progress;
    QWidget *m_failureBox;
    ThemedLabel *m_failureText;
    StyledButton *m_relink;
};
