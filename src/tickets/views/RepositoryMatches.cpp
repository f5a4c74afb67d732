/*
 * Shows one repository's matches for a ticket as a scrolling column: a heading with the provider
 * mark and the full name, then the pull requests, then the branches, where a section with no
 * entries is left out together with its label. The constructor builds all rows once from m_match,
 * and that copy later gives the link texts their provider and startReview its repository key.
 * Clicks leave the view in two ways: a link goes to openExternalUrl, and Start Review puts a
 * PullRequestChoice into the review store that AppStore holds.
 */
#include "tickets/views/RepositoryMatches.h"

#include "app/AppStore.h"
#include "core/ExternalUrl.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ExternalLinks.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"
#include "ui/YieldingScrollArea.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// A pull request's card: padded 10 with a 1-point hairline outline of radius 8.
class OutlinedRow : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The hairline colour is looked up at each paint instead of being stored, so a repaint after a
    // theme change uses the new colour.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, QRectF(rect()), 8, BoxLook{.border = currentChrome().hairline});
    }
};

} // namespace

// Takes a plain int, so a value outside the known providers can be passed and lands in the default
// branch. The result is never empty, which keeps a text such as "Open at %1" whole.
QString RepositoryMatches::providerName(int provider)
{
    switch (provider) {
    case v1::PROVIDER_GITHUB:
        return QStringLiteral("GitHub");
    case v1::PROVIDER_GITLAB:
        return QStringLiteral("GitLab");
    case v1::PROVIDER_BITBUCKET:
        return QStringLiteral("Bitbucket");
    case v1::PROVIDER_JIRA:
        return QStringLiteral("Jira");
    case v1::PROVIDER_LINEAR:
        return QStringLiteral("Linear");
    case v1::PROVIDER_CONFLUENCE:
        return QStringLiteral("Confluence");
    case v1::PROVIDER_NOTION:
        return QStringLiteral("Notion");
    case v1::PROVIDER_SLACK:
        return QStringLiteral("Slack");
    default:
        return QStringLiteral("Provider");
    }
}

QString RepositoryMatches::pullRequestLine(const v1::PullRequest &pullRequest)
{
    // All four values go into one arg call, which fills the markers in a single pass. With chained
    // calls a source branch named fix-%3 would have its own %3 replaced by the target branch.
    return QStringLiteral("#%1 \u00B7 %2 \u2192 %3 \u00B7 %4")
        .arg(QString::number(pullRequest.number()), QString::fromStdString(pullRequest.source_branch()),
             QString::fromStdString(pullRequest.target_branch()), QString::fromStdString(pullRequest.author()));
}

// Keeps the store by reference, so the store must outlive this widget, while the match is taken by
// value and moved into the view.
RepositoryMatches::RepositoryMatches(AppStore &store, v1::TicketRepository match, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_match(std::move(match))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new YieldingScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Rows wrap their texts to the column's width instead of scrolling sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    // Has no parent yet, because setWidget below hands it to the scroll area, which then owns it
    // and the rows in it.
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    // Read from m_match and not from the parameter, which has been moved from by now.
    const v1::Repository &repository = m_match.repository();
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(providerMark(repository.provider(), 14, content));
    auto *name = new ThemedLabel(QString::fromStdString(repository.full_name()), MireloFont::mono(12),
                                 &ChromeColors<QColor>::ink, false, content);
    name->setObjectName(QStringLiteral("repositoryName"));
    heading->addWidget(name);
    heading->addStretch(1);
    column->addLayout(heading);

    if (m_match.pull_requests_size() > 0) {
        column->addWidget(new SectionLabel(repository.provider() == v1::PROVIDER_GITLAB ? QStringLiteral("Open merge requests")
                                                                                       : QStringLiteral("Open pull requests"),
                                           content));
        for (const v1::PullRequest &pullRequest : m_match.pull_requests())
            column->addWidget(pullRequestRow(pullRequest));
    }
    if (m_match.branches_size() > 0) {
        column->addWidget(new SectionLabel(QStringLiteral("Branches"), content));
        for (const v1::TicketBranch &branch : m_match.branches())
            column->addWidget(branchRow(branch));
    }
    // The scroll area stretches the content to at least its own height. This stretch takes the
    // spare space, so a few rows stay at the top instead of spreading out.
    column->addStretch(1);
    scroll->setWidget(content);
    // The scroll area fills what it holds; the island's own ground shows through instead.
    content->setAutoFillBackground(false);
}

// Returns null when the address may not be opened, and both row builders then add nothing, so such
// a row simply has no link. Strict parsing makes a malformed address invalid instead of repairing
// it into something that opens.
QWidget *RepositoryMatches::link(const QString &url, QWidget *parent)
{
    // Only a web address with a host opens: the server passes on whatever the code host said.
    if (!isOpenableExternalUrl(QUrl(url, QUrl::StrictMode)))
        return nullptr;
    auto *button = new LinkButton(QStringLiteral("Open at %1").arg(providerName(m_match.repository().provider())), parent);
    button->setObjectName(QStringLiteral("openLink"));
    button->setFont(MireloFont::regular12());
    // The address is captured by value, because the callers pass a temporary string that is gone
    // long before a click.
    connect(button, &QAbstractButton::clicked, this, [this, url] { openExternalUrl(url, this); });
    return button;
}

QWidget *RepositoryMatches::pullRequestRow(const v1::PullRequest &pullRequest)
{
    // The view is just the first parent: adding the row to the column's layout moves it under the
    // content widget.
    auto *row = new OutlinedRow(this);
    row->setObjectName(QStringLiteral("pullRequestRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(3);
    // The code host's title and branch names, of any size.
    QWidget *title = BoundedText::wrapped(QString::fromStdString(pullRequest.title()), MireloFont::ui(12.5, QFont::Medium),
                                          &ChromeColors<QColor>::ink, row);
    title->setObjectName(QStringLiteral("pullRequestTitle"));
    lines->addWidget(title);
    QWidget *detail = BoundedText::wrapped(pullRequestLine(pullRequest), MireloFont::regular12(),
                                           &ChromeColors<QColor>::muted, row);
    detail->setObjectName(QStringLiteral("pullRequestLine"));
    lines->addWidget(detail);
    // The stretch of 1 gives the spare width to the texts, so the link and the button beside them
    // keep their natural width.
    layout->addLayout(lines, 1);
    if (QWidget *open = link(QString::fromStdString(pullRequest.url()), row))
        layout->addWidget(open, 0, Qt::AlignTop);
    auto *review = new StyledButton(QStringLiteral("Start Review\u2026"), ButtonKind::secondary, 26, row);
    review->setObjectName(QStringLiteral("startReview"));
    // The lambda holds its own copy of the message, so the click does not depend on the reference
    // passed to this method.
    connect(review, &QAbstractButton::clicked, this, [this, pullRequest] { startReview(pullRequest); });
    layout->addWidget(review, 0, Qt::AlignTop);
    return row;
}

QWidget *RepositoryMatches::branchRow(const v1::TicketBranch &branch)
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("branchRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(new ThemedLabel(QString::fromStdString(branch.name()), MireloFont::mono(12),
                                      &ChromeColors<QColor>::ink, false, row));
    layout->addStretch(1);
    if (QWidget *open = link(QString::fromStdString(branch.url()), row))
        layout->addWidget(open);
    return row;
}

// Joins the pull request with this view's repository, which is keyed by provider and id and not by
// the full name in the heading.
void RepositoryMatches::startReview(const v1::PullRequest &pullRequest)
{
    const v1::Repository &repository = m_match.repository();
    PullRequestChoice choice;
    choice.repository = RepoKey{repository.provider(), QString::fromStdString(repository.id())};
    choice.pullRequest = pullRequest;
    m_store.reviewStore().setPullRequestChoice(std::move(choice));
}

#include "moc_RepositoryMatches.cpp"
