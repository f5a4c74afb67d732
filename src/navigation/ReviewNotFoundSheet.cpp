/*
 * Explains why a review did not open, using the missing review's provider and the connection the
 * code host store holds for it. follow() works out the text and the link button once at
 * construction and again on each connectionsChanged, so an open sheet keeps up with the account.
 * Both buttons end in reject(), which clears the navigation's record and then closes the sheet.
 */
#include "navigation/ReviewNotFoundSheet.h"

#include "api/schema/ConnectionLabels.h"
#include "shell/AppNavigation.h"
#include "shell/CodeHostAccounts.h"
#include "ui/Buttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QString reviewNotFoundAccount(const std::optional<mirelo::v1::Provider> &provider,
                              const std::optional<mirelo::v1::Connection> &connection)
{
    if (!provider)
        return QStringLiteral("your provider account");
    QString who = QStringLiteral("your ") + ConnectionLabels::provider(*provider) + QStringLiteral(" account");
    if (connection && !connection->linked_login().empty())
        who += QStringLiteral(" @") + QString::fromStdString(connection->linked_login());
    return who;
}

ReviewNotFoundSheet::ReviewNotFoundSheet(AppNavigation &navigation, CodeHostAccounts *codeHosts,
                                         ReviewNotFound missing, QWidget *parent)
    : Sheet(440, parent)
    , m_navigation(navigation)
    , m_codeHosts(codeHosts)
    , m_missing(std::move(missing))
{
    setObjectName(QStringLiteral("reviewNotFoundSheet"));
    setEscapeRejects(false);
    stack()->setSpacing(10);
    addTitle(QStringLiteral("Review not found"));
    m_explanation = addText({});
    m_explanation->setObjectName(QStringLiteral("reviewNotFoundExplanation"));
    addText(QStringLiteral("You are still signed in to Mirelo. Your read marks are kept if access returns."), true);
    QHBoxLayout *row = addButtonRow();
    m_link = new StyledButton(QString(), ButtonKind::secondary);
    row->addWidget(m_link);
    StyledButton *back = addDefaultButton(row, QStringLiteral("Back to Reviews"));
    connect(m_link, &QAbstractButton::clicked, this, &ReviewNotFoundSheet::linkAnother);
    connect(back, &QAbstractButton::clicked, this, &ReviewNotFoundSheet::backToReviews);
    if (m_codeHosts)
        connect(m_codeHosts, &CodeHostAccounts::connectionsChanged, this, &ReviewNotFoundSheet::follow);
    // The explanation and the link button were made without text; this first call fills them, and
    // without a store it is the only one.
    follow();
}

QString ReviewNotFoundSheet::explanation() const
{
    return m_explanation->text();
}

std::optional<mirelo::v1::Connection> ReviewNotFoundSheet::connection() const
{
    // m_codeHosts is a weak pointer, so a store destroyed while the sheet is open reads the same
    // as no store at all.
    if (!m_missing.provider || !m_codeHosts)
        return std::nullopt;
    return m_codeHosts->connection(*m_missing.provider);
}

void ReviewNotFoundSheet::follow()
{
    const std::optional<mirelo::v1::Connection> found = connection();
    m_explanation->setText(QStringLiteral("This review does not exist, or ") +
                           reviewNotFoundAccount(m_missing.provider, found) +
                           QStringLiteral(" cannot read its repository."));
    // A connection is found only when the provider is set, so the provider can be dereferenced
    // wherever this is true. linkAnother() relies on the same rule through the button's
    // visibility.
    const bool linkable = found && found->state() == mirelo::v1::CONNECTION_STATE_CONNECTED;
    if (linkable)
        m_link->setText(QStringLiteral("Link Another ") + ConnectionLabels::provider(*m_missing.provider) +
                        QStringLiteral(" Account"));
    m_link->setVisible(linkable);
    // The new text and the button's visibility change the space needed; this applies it now and
    // not at a later event.
    layout()->activate();
}

void ReviewNotFoundSheet::reject()
{
    m_navigation.setReviewNotFound(std::nullopt);
    done(QDialog::Rejected);
}

void ReviewNotFoundSheet::linkAnother()
{
    // The link flow is the connections store's; the sheet neither waits for it nor outlives the click.
    const QPointer<CodeHostAccounts> codeHosts = m_codeHosts;
    // Copied before reject(), because closing can end the sheet's life and its members must not be
    // read afterwards.
    const mirelo::v1::Provider provider = *m_missing.provider;
    reject();
    if (codeHosts)
        codeHosts->link(provider, QString());
}

void ReviewNotFoundSheet::backToReviews()
{
    // The selection moves first, so the list of reviews is already chosen behind the sheet when it
    // closes.
    m_navigation.setSelection(SidebarItem{SidebarItem::AllReviews{}});
    reject();
}

#include "moc_ReviewNotFoundSheet.cpp"
