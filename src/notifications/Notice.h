// What a system notice is about: its kind, which the user can switch off, and the page it opens.
#pragma once

#include <QString>
#include <QUuid>

#include <array>
#include <variant>

enum class NoticeKind {
    // An agent or Mirelo waits for the user's decision.
    waiting,
    // An agent finished or stopped its turn.
    turnEnded,
    chainEnded,
    // The checks of a ticket's pull request ended.
    checksEnded,
    // An automation started a chain on a ticket.
    automationStarted,
};

inline constexpr std::array<NoticeKind, 5> allNoticeKinds{NoticeKind::waiting, NoticeKind::turnEnded,
                                                          NoticeKind::chainEnded, NoticeKind::checksEnded,
                                                          NoticeKind::automationStarted};

// The user default that switches the kind: "notifications." + the case name.
QString noticeSwitchKey(NoticeKind kind);

// A ticket of a work connection or an agent session. Equal targets share one notice: a later
// notice for the same target replaces the earlier one, whatever its kind.
class NoticeTarget
{
public:
    struct Ticket {
        QString connection;
        QString key;
        bool operator==(const Ticket &) const = default;
    };

    static NoticeTarget ticket(QString connection, QString key);
    static NoticeTarget agent(QUuid session);

    const Ticket *ticket() const { return std::get_if<Ticket>(&m_value); }
    const QUuid *agent() const { return std::get_if<QUuid>(&m_value); }

    // "ticket:" + connection + "/" + key, or "agent:" + the session's UUID in upper case.
    QString identifier() const;

    bool operator==(const NoticeTarget &) const = default;

private:
    explicit NoticeTarget(std::variant<Ticket, QUuid> value)
        : m_value(std::move(value))
    {
    }

    std::variant<Ticket, QUuid> m_value;
};
