#include "navigation/PullRequestSheet.h"

#include "api/schema/ConnectionLabels.h"
#include "navigation/AppNavigation.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QString pullRequestHeadline(const mirelo::v1::PullRequest &pullRequest)
{
    return QStringLiteral("#%1 ").arg(pullRequest.number()) + QString::fromStdString(pullRequest.title());
}

QString pullRequestBranches(const mirelo::v1::PullRequest &pullRequest)
{
    return QString::fromStdString(pullRequest.source_branch()) + QStringLiteral(" → ") +
           QString::fromStdString(pullRequest.target_branch()) + QStringLiteral(" · ") +
           QString::fromStdString(pullRequest.author());
}

PullRequestSheet::PullRequestSheet(AppNavigation &navigation, PullRequestChoice choice, QWidget *parent)
    : Sheet(640, parent)
    , m_navigation(navigation)
    , m_choice(std::move(choice))
{
    setObjectName(QStringLiteral("pullRequestSheet"));
    auto *title = new ThemedLabel(QStringLiteral("New Review from Pull Request"), MireloFont::ui(16, QFont::DemiBold),
                                  &ChromeColors<QColor>::ink, true);
    title->setObjectName(QStringLiteral("sheetTitle"));
    stack()->addWidget(title);

    if (m_choice.repository) {
        auto *repository = new ThemedLabel(ConnectionLabels::provider(m_choice.repository->provider) +
                                               QStringLiteral(" repository ") + m_choice.repository->repositoryID,
                                           MireloFont::mono(11, QFont::Medium), &ChromeColors<QColor>::muted, true);
        repository->setObjectName(QStringLiteral("chosenRepository"));
        stack()->addWidget(repository);
    }
    if (const std::optional<mirelo::v1::PullRequest> &pullRequest = m_choice.pullRequest) {
        auto *headline = new QHBoxLayout;
        headline->setSpacing(8);
        auto *text = new ThemedLabel(pullRequestHeadline(*pullRequest), MireloFont::ui(13, QFont::DemiBold),
                                     &ChromeColors<QColor>::ink, true);
        text->setObjectName(QStringLiteral("chosenPullRequest"));
        headline->addWidget(text, 1);
        if (pullRequest->draft())
            headline->addWidget(new Chip(QStringLiteral("Draft"), [] { return currentChrome().chips.context; }, false));
        stack()->addLayout(headline);
        stack()->addWidget(new ThemedLabel(pullRequestBranches(*pullRequest), MireloFont::mono(11, QFont::Medium),
                                           &ChromeColors<QColor>::muted, true));
    }
    addText(QStringLiteral("This version of Mirelo cannot list the pull requests of tracked repositories or start "
                           "their reviews yet. A review of a local clone starts from the Repositories area."),
            true)
        ->setObjectName(QStringLiteral("pullRequestsUnavailable"));
    QHBoxLayout *row = addButtonRow();
    StyledButton *cancel = addCancelButton(row, QStringLiteral("Cancel"));
    connect(cancel, &QAbstractButton::clicked, this, &PullRequestSheet::reject);
}

void PullRequestSheet::reject()
{
    m_navigation.setPullRequestChoice(std::nullopt);
    done(QDialog::Rejected);
}
