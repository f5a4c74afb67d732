#include "navigation/SidebarReviewRows.h"

#include "app/AppRecords.h"
#include "navigation/SidebarRow.h"
#include "review/ReviewSession.h"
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

// Line 2 of both review rows: the repository's name, whether it is a local folder, and what trails it.
void addRepositoryLine(QVBoxLayout *lines, const QString &repository, bool localFolder, const QString &trailing)
{
    QHBoxLayout *details = line(lines);
    details->addWidget(new ElidedLabel(repositoryName(repository), numberFont(), &ChromeColors<QColor>::muted,
                                       Qt::ElideRight));
    if (localFolder)
        details->addWidget(new ThemedLabel(QObject::tr("· local folder"), detailFont(), &ChromeColors<QColor>::muted, false));
    details->addStretch(1);
    details->addSpacing(4);
    if (!trailing.isEmpty())
        details->addWidget(new ThemedLabel(trailing, detailFont(), &ChromeColors<QColor>::muted, false));
}

} // namespace

QString repositoryName(const QString &repository)
{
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
        default:
            break;
        }
    }
    // An absent summary reads as zeros.
    return QStringLiteral("%1 of %2 read").arg(review.summary().files_read()).arg(review.summary().analyzed_files());
}

SessionRowContent::SessionRowContent(const ReviewSession &session, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sessionRow"));
    const Review &review = session.review();
    QVBoxLayout *lines = twoLines(this);
    QHBoxLayout *title = line(lines);
    title->addWidget(new ElidedLabel(review.title, MireloFont::ui(13), &ChromeColors<QColor>::ink, Qt::ElideRight), 1);
    if (review.number) {
        title->addSpacing(4);
        title->addWidget(new ThemedLabel(*review.number, numberFont(), &ChromeColors<QColor>::muted, false));
    }
    // How much of an open review was read is not kept per session yet, so line 2 names only its source.
    addRepositoryLine(lines, review.repository, review.isLocal(), QString());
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
    if (opening) {
        title->addSpacing(4);
        m_spinner = new BusySpinner;
        m_spinner->setFixedSize(12, 12);
        title->addWidget(m_spinner);
    }
    addRepositoryLine(lines, QString::fromStdString(review.repository()),
                      review.source() == mirelo::v1::REVIEW_SOURCE_LOCAL_FOLDER, serverReviewStatus(review));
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
    const auto okMark = [] { return currentChrome().chips.ok.foreground; };
    const auto muted = [] { return currentChrome().muted; };
    row->addWidget(new SymbolView(QStringLiteral("folder"), 11, 14, highlighted ? std::function<QColor()>(okMark) : muted));
    row->addWidget(new ElidedLabel(QFileInfo(folder.path()).fileName(), MireloFont::ui(13), &ChromeColors<QColor>::ink,
                                   Qt::ElideMiddle),
                   1);
    row->addSpacing(4);
    if (!exists)
        row->addWidget(new Chip(QStringLiteral("Missing"), [] { return currentChrome().chips.context; }, false));
    if (highlighted)
        row->addWidget(new SymbolView(QStringLiteral("checkmark"), 9, 9, okMark));
}
