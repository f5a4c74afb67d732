// What a ticket's worktree holds that is not committed yet, compared with the branch it started
// from: a header that names both, with "Classify" and "Show in File Manager", over the stream that follows
// the worktree's folder. The stream lives exactly as long as the view, which closes it when it goes.
#pragma once

#include "core/Async.h"
#include "tickets/TicketWorktrees.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class AccountStore;
class AgentStream;
class QLabel;
class QVBoxLayout;
class StreamView;
class StyledButton;
class UserDefaults;

class WorktreeChangesView : public QWidget
{
    Q_OBJECT
public:
    WorktreeChangesView(AccountStore &account, UserDefaults &defaults, TicketWorktree worktree, QString branch,
                        QWidget *parent = nullptr);
    ~WorktreeChangesView() override;

    static QString emptyMessage(const TicketWorktree &worktree, const QString &branch);

    // None until the base branch is known.
    AgentStream *stream() const;
    StreamView *streamView() const { return m_streamView; }
    const QString &baseName() const { return m_baseName; }
    StyledButton *classifyButton() const { return m_classify; }
signals:
    // The stream follows the folder now.
    void started();

private:
    QCoro::Task<> load();
    void followClassify();

    AccountStore &m_account;
    UserDefaults &m_defaults;
    const TicketWorktree m_worktree;
    const QString m_branch;
    QString m_baseName;
    QPointer<AgentStream> m_stream;
    StreamView *m_streamView = nullptr;
    QLabel *m_sentence;
    StyledButton *m_classify;
    QVBoxLayout *m_column;
    QWidget *m_content;
    CancellationToken m_lifetime;
};
