/*
 * Builds what the sidebar shows inside its rows for reviews and local folders, together with the
 * short texts those rows use. Both kinds of review row share one skeleton, a title line above a
 * repository line, made by the helpers at the top. The row of an open session stays connected to
 * it and rewrites its labels when the session signals a change. The server review and folder rows
 * are filled once, in their constructors, so showing newer values takes a new widget.
 */
#include "navigation/SidebarReviewRows.h"

#include "app/AppRecords.h"
#include "core/PathText.h"
#include "review/ReviewSession.h"
#include "shell/SidebarRow.h"
#include "ui/Boxes.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

QFont detailFont()
{
    return MireloFont::ui(11, QFont::Medium);
}

QFont numberFont()
{
    return MireloFont::mono(11, QFont::Medium);
}

QVBoxLayout *twoLines(QWidget *owner)
{
    auto *lines = new QVBoxLayout(owner);
    lines->setContentsMargins(0, 3, 0, 3);
    lines->setSpacing(3);
    return lines;
}

QHBoxLayout *line(QVBoxLayout *lines)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    lines->addLayout(row);
    return row;
}

ElidedLabel *reviewRepositoryLabel()
{
    return new ElidedLabel(QString(), numberFont(), &ChromeColors<QColor>::muted, Qt::ElideRight);
}

ThemedLabel *reviewLocalFolderLabel()
{
    return new ThemedLabel(QObject::tr("· local folder"), detailFont(), &ChromeColors<QColor>::muted, false);
}

// Line 2 of both review rows: the repository's name, whether it is a local folder, and what trails it.
void addRepositoryLine(QVBoxLayout *lines, QWidget *repository, QWidget *localFolder, QWidget *trailing)
{
    QHBoxLayout *details = line(lines);
    details->addWidget(repository);
    details->addWidget(localFolder);
    // The stretch takes the spare width and pushes the trailing text to the far edge; the fixed
    // spacing after it keeps a gap when no width is spare.
    details->addStretch(1);
    details->addSpacing(4);
    details->addWidget(trailing);
}

} // namespace

QString repositoryName(const QString &repository)
{
    // Index -1 counts from the end: "group/sub/tool" gives "tool", and a trailing slash gives an
    // empty name.
    return repository.section(QLatin1Char('/'), -1);
}

QString serverReviewStatus(const mirelo::v1::Review &review)
{
    if (review.has_latest_job()) {
        switch (review.latest_job().state()) {
        case mirelo::v1::JOB_STATE_QUEUED:
            return QStringLiteral("Queued");
        case mirelo::v1::JOB_STATE_PREPARING:
            return QStringLiteral("Preparing");
        case mirelo::v1::JOB_STATE_ANALYZING:
            return QStringLiteral("Analyzing");
        // Any other state leaves the switch for the read count, as does a review without a job: 3
        // files read of 12 analysed gives "3 of 12 read".
        default:
            break;
        }
    }
    // An absent summary reads as zeros.
    return QStringLiteral("%1 of %2 read").arg(review.summary().files_read()).arg(review.summary().analyzed_files());
}

QString sessionReadCount(const ReviewSession &session)
{
    return QObject::tr("%1 of %2 read").arg(session.filesRead()).arg(session.filesToRead());
}

SessionRowContent::SessionRowContent(const ReviewSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(&session)
    , m_title(new ElidedLabel(QString(), MireloFont::ui(13), &ChromeColors<QColor>::ink, Qt::ElideRight))
    , m_number(new ThemedLabel(QString(), numberFont(), &ChromeColors<QColor>::muted, false))
    , m_repository(reviewRepositoryLabel())
    , m_local(reviewLocalFolderLabel())
    , m_readCount(new ThemedLabel(QString(), detailFont(), &ChromeColors<QColor>::muted, false))
{
    setObjectName(QStringLiteral("sessionRow"));
    QVBoxLayout *lines = twoLines(this);
    QHBoxLayout *title = line(lines);
    title->addWidget(m_title, 1);
    title->addSpacing(4);
    title->addWidget(m_number);
    addRepositoryLine(lines, m_repository, m_local, m_readCount);
    connect(&session, &ReviewSession::reviewChanged, this, &SessionRowContent::follow);
    connect(&session, &ReviewSession::marksChanged, this, &SessionRowContent::follow);
    // The labels start empty and the signals report only later changes, so the first fill is made
    // here. It comes after the layouts have given the labels a parent, because follow() may show
    // them, and showing a widget without a parent opens it as a window.
    follow();
}

QString SessionRowContent::readCountText() const
{
    return m_readCount->text();
}

void SessionRowContent::follow()
{
    // The pointer turns null when the session is destroyed before the row; the labels then keep
    // their last text.
    if (!m_session)
        return;
    const Review &review = m_session->review();
    m_title->setText(review.title);
    m_number->setText(review.number.value_or(QString()));
    m_number->setVisible(review.number.has_value());
    m_repository->setText(repositoryName(review.repository));
    m_local->setVisible(review.isLocal());
    m_readCount->setText(sessionReadCount(*m_session));
}

ServerReviewRowContent::ServerReviewRowContent(const mirelo::v1::Review &review, bool opening, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("serverReviewRow"));
    QVBoxLayout *lines = twoLines(this);
    QHBoxLayout *title = line(lines);
    title->addWidget(new ElidedLabel(QString::fromStdString(review.title()), MireloFont::ui(13),
                                     &ChromeColors<QColor>::ink, Qt::ElideRight),
                     1);
    // m_spinner stays null when the review is not opening, and spinnerShown() reads just that.
    if (opening) {
        title->addSpacing(4);
        m_spinner = new BusySpinner;
        m_spinner->setFixedSize(12, 12);
        title->addWidget(m_spinner);
    }
    ElidedLabel *repository = reviewRepositoryLabel();
    repository->setText(repositoryName(QString::fromStdString(review.repository())));
    QWidget *local = reviewLocalFolderLabel();
    addRepositoryLine(lines, repository, local,
                      new ThemedLabel(serverReviewStatus(review), detailFont(), &ChromeColors<QColor>::muted, false));
    // Set only once the layout has given the label a parent: setVisible(true) on a parentless
    // label would show it as a window of its own.
    local->setVisible(review.source() == mirelo::v1::REVIEW_SOURCE_LOCAL_FOLDER);
}

bool ServerReviewRowContent::spinnerShown() const
{
    return m_spinner != nullptr;
}

FolderRowContent::FolderRowContent(const LocalFolder &folder, bool exists, bool highlighted, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("folderRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The colours are passed as functions, so each call reads the chrome in force at that moment.
    const auto okMark = [] { return currentChrome().chips.ok.foreground; };
    const auto muted = [] { return currentChrome().muted; };
    // Naming std::function on one side gives the two lambdas, which differ in type, a common type
    // for the conditional.
    row->addWidget(new SymbolView(QStringLiteral("folder"), 11, 14, highlighted ? std::function<QColor()>(okMark) : muted));
    // Only the last path component is shown: "/work/tools" reads "tools".
    row->addWidget(new ElidedLabel(QFileInfo(PathText::shown(folder.path())).fileName(), MireloFont::ui(13), &ChromeColors<QColor>::ink,
                                   Qt::ElideMiddle),
                   1);
    row->addSpacing(4);
    if (!exists)
        row->addWidget(new Chip(QStringLiteral("Missing"), [] { return currentChrome().chips.context; }, false));
    if (highlighted)
        row->addWidget(new SymbolView(QStringLiteral("checkmark"), 9, 9, okMark));
}

#include "moc_SidebarReviewRows.cpp"
