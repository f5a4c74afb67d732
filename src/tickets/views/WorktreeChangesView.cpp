/*
 * Puts up a header with a spinner under it at once, then lets the coroutine load() find the base
 * branch and set the stream's view in the spinner's place. The stream's signals lead to
 * followClassify(), which works out from the stream's present state whether the button is on. The
 * view can be destroyed while load() waits, so the coroutine holds its own guards and checks them
 * before it touches a member again.
 */
#include "tickets/views/WorktreeChangesView.h"

#include "account/AccountStore.h"
#include "agents/sessions/AgentStream.h"
#include "core/PathText.h"
#include "review/api/Classifiers.h"
#include "review/api/ReviewAPI.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/ExternalLinks.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"
#include "agents/widgets/StreamView.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The strip along the top: the chrome's strip colour with a hairline under it.
class ChangesHeader : public QWidget
{
public:
    explicit ChangesHeader(QWidget *parent)
        : QWidget(parent)
    {
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const ChromeColors<QColor> &chrome = currentChrome();
        painter.fillRect(rect(), chrome.strip);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), chrome.hairline);
    }
};

QString cloneName(const TicketWorktree &worktree)
{
    // The last part of the path: "/src/api" gives "api", while a path that ends in a slash gives
    // an empty name.
    return QFileInfo(worktree.repository).fileName();
}

} // namespace

QString WorktreeChangesView::emptyMessage(const TicketWorktree &worktree, const QString &branch)
{
    return branch + QStringLiteral(" has no changes in ") + cloneName(worktree)
           + QStringLiteral(" yet. Changes show here when files in the worktree change.");
}

WorktreeChangesView::WorktreeChangesView(AccountStore &account, UserDefaults &defaults, TicketWorktree worktree,
                                         QString branch, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_defaults(defaults)
    , m_worktree(std::move(worktree))
    , m_branch(std::move(branch))
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("worktreeChanges"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto *header = new ChangesHeader(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    // The sentence wraps in a narrow column; the buttons keep their size.
    m_sentence = new ThemedLabel(m_branch, MireloFont::regular13(), &ChromeColors<QColor>::ink2, true, header);
    m_sentence->setObjectName(QStringLiteral("changesSentence"));
    // Ignored takes the label's own width hint out of the layout, so a long branch name cannot
    // force the view wider; the stretch of 1 gives the label what the buttons leave.
    m_sentence->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_sentence, 1);
    row->addSpacing(8);
    m_classify = new StyledButton(QStringLiteral("Classify"), ButtonKind::secondary, 26, header);
    m_classify->setObjectName(QStringLiteral("classifyChanges"));
    m_classify->setToolTip(QStringLiteral("Send the changes to the classifier, which collapses the mechanical blocks"));
    m_classify->setEnabled(false);
    connect(m_classify, &QAbstractButton::clicked, this, [this] {
        if (m_stream)
            m_stream->classify();
    });
    row->addWidget(m_classify);
    auto *reveal = new StyledButton(QStringLiteral("Show in File Manager"), ButtonKind::secondary, 26, header);
    reveal->setObjectName(QStringLiteral("showWorktree"));
    connect(reveal, &QAbstractButton::clicked, this,
            [this, path = m_worktree.path] { showFolderOutside(path, this); });
    row->addWidget(reveal);
    m_column->addWidget(header);

    m_content = new QWidget(this);
    auto *waiting = new QHBoxLayout(m_content);
    waiting->setContentsMargins(24, 24, 24, 24);
    waiting->addWidget(new BusySpinner(m_content), 0, Qt::AlignCenter);
    m_column->addWidget(m_content, 1);

    // The returned task is dropped, but a QCoro task starts at once and runs on without it. load()
    // uses m_sentence, m_column and m_content, so the call must come after they are set.
    load();
}

WorktreeChangesView::~WorktreeChangesView()
{
    m_lifetime.cancel();
    // The stream stops watching and its snapshots go with the view.
    if (m_stream)
        m_stream->close();
}

AgentStream *WorktreeChangesView::stream() const
{
    return m_stream;
}

QCoro::Task<> WorktreeChangesView::load()
{
    // These copies live in the coroutine's frame. Once the view is gone m_lifetime cannot be read
    // either, so the check after the wait asks the guarded pointer first and then the local token.
    const QPointer<WorktreeChangesView> self(this);
    const CancellationToken lifetime = m_lifetime;
    const TicketWorktrees::BaseBranch base = co_await TicketWorktrees::baseBranch(
        m_worktree.path, TicketWorktrees::storedBase(m_worktree.path, m_defaults), lifetime);
    if (!self || lifetime.isCancelled())
        co_return;
    m_baseName = base.name;
    m_sentence->setText(m_branch + QStringLiteral(" compared with ") + base.name
                        + QStringLiteral(", with the changes not committed"));

    m_stream = new AgentStream(PathText::encoded(m_worktree.path), cloneName(m_worktree) + QStringLiteral(" · ") + m_branch,
                               changeClassifier(ReviewAPI(&m_account)), AgentStream::Base{base.name, base.commit},
                               this);
    for (auto signal : {&AgentStream::reviewChanged, &AgentStream::classifyingChanged})
        connect(m_stream, signal, this, &WorktreeChangesView::followClassify);
    m_streamView = new StreamView(*m_stream, emptyMessage(m_worktree, m_branch), this);
    // replaceWidget() hands back the old layout item, which the caller must delete. The spinner's
    // widget stays a child of the view, so it is deleted separately.
    delete m_column->replaceWidget(m_content, m_streamView);
    m_content->deleteLater();
    m_content = m_streamView;
    followClassify();

    // The view can go while start() is waited for, so started() is emitted only if both view and
    // stream outlived the wait.
    const QPointer<AgentStream> stream(m_stream);
    co_await stream->start();
    if (self && stream)
        emit started();
}

void WorktreeChangesView::followClassify()
{
    // The order matters: the stream is null until the base is known and its review can be null, so
    // each is tested before it is used. A review without files keeps the button off, as does a
    // classification under way.
    m_classify->setEnabled(m_stream && m_stream->review() && !m_stream->review()->files.isEmpty()
                           && !m_stream->isClassifying());
}

#include "moc_WorktreeChangesView.cpp"
