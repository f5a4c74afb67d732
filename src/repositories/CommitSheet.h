// One commit of a code host read from the server on every opening: its title, message, author and
// changed files with their hunks, and a link to its page on the host. Nothing of it is analysed and
// nothing is kept.
#pragma once

#include "api/schema/RepoKey.h"
#include "review/widgets/ReadingSheet.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <optional>

class ConnectionsStore;
class LinkButton;
class QAbstractButton;

// The commit to show: the repository it belongs to and its full SHA.
struct CommitChoice {
    RepoKey key;
    QString sha;

    bool operator==(const CommitChoice &) const = default;
};

class CommitSheet : public ReadingSheet
{
    Q_OBJECT
public:
    struct Loaded {
        mirelo::v1::Commit commit;
        QList<ParsedFileDiff> files;
    };

    CommitSheet(CommitChoice choice, ConnectionsStore *connections, QWidget *parent = nullptr);

    const CommitChoice &choice() const { return m_choice; }
    const std::optional<Loaded> &result() const { return m_result; }
    const std::optional<QString> &error() const { return m_error; }
    // The footer's "Open on …" link; hidden while there is no address to open.
    LinkButton *hostLink() const { return m_link; }

private:
    QCoro::Task<> load();
    void render();
    QWidget *fileCard(const ParsedFileDiff &file) const;

    CommitChoice m_choice;
    QPointer<ConnectionsStore> m_connections;
    std::optional<Loaded> m_result;
    std::optional<QString> m_error;
    LinkButton *m_link;
};
