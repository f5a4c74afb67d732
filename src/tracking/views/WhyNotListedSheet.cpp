/*
 * Explains for each code host why a repository can be missing, and offers to run the refresh its
 * opener passed in. The refresh is a coroutine that can outlast the sheet: Close stays usable
 * while it runs, and the sheet's members are touched afterwards only if it still exists. When the
 * refresh ends, the sheet accepts and closes itself.
 */
#include "tracking/views/WhyNotListedSheet.h"

#include "api/schema/ConnectionLabels.h"
#include "tracking/TrackChoice.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

WhyNotListedSheet::WhyNotListedSheet(std::function<QCoro::Task<>()> refresh, QWidget *parent)
    : QDialog(parent)
    , m_refreshOperation(std::move(refresh))
{
    setObjectName(QStringLiteral("whyNotListedSheet"));
    setWindowTitle(QStringLiteral("Mirelo"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(10);
    // Only the width is fixed; the layout sets the minimum height from the wrapped texts, so none
    // of them is cut off.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    column->addWidget(new ThemedLabel(QStringLiteral("Why a repository is not listed"), MireloFont::ui(15, QFont::DemiBold),
                                      &ChromeColors<QColor>::ink, false));
    for (const v1::Provider provider : TrackChoice::codeHosts) {
        auto *block = new QVBoxLayout;
        block->setSpacing(3);
        block->addWidget(new ThemedLabel(ConnectionLabels::provider(provider), MireloFont::ui(12.5, QFont::DemiBold),
                                         &ChromeColors<QColor>::ink, false));
        block->addWidget(new ThemedLabel(explanation(provider), MireloFont::ui(13), &ChromeColors<QColor>::ink2, true));
        column->addLayout(block);
    }
    column->addWidget(new ThemedLabel(QStringLiteral("After the provider changes, choose Refresh. Mirelo asks the "
                                                     "provider again."),
                                      MireloFont::ui(12), &ChromeColors<QColor>::muted, true));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_spinner = new BusySpinner;
    m_spinner->hide();
    row->addWidget(m_spinner);
    m_close = new StyledButton(QStringLiteral("Close"), ButtonKind::secondary);
    m_refresh = new StyledButton(QStringLiteral("Refresh"), ButtonKind::primary);
    row->addWidget(m_close);
    row->addWidget(m_refresh);
    column->addLayout(row);
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { runRefresh(); });
    followTheme(this);
}

// Takes an int, so the switch needs a default: any value other than GitHub or GitLab gets the
// Bitbucket text.
QString WhyNotListedSheet::explanation(int provider)
{
    switch (provider) {
    case v1::PROVIDER_GITHUB:
        return QStringLiteral("The Mirelo app is not installed on that repository, or your GitHub account cannot read "
                              "it. An organization owner changes the app's repositories at GitHub.");
    case v1::PROVIDER_GITLAB:
        return QStringLiteral("Your GitLab account needs at least the Reporter role in the project or its group.");
    default: return QStringLiteral("Your Bitbucket account needs read access to the repository in its workspace.");
    }
}

QCoro::Task<> WhyNotListedSheet::runRefresh()
{
    // One refresh at a time: a second call returns here until the first has ended.
    if (m_refreshing)
        co_return;
    m_refreshing = true;
    m_refresh->setEnabled(false);
    m_spinner->show();
    const QPointer<WhyNotListedSheet> alive(this);
    // The operation belongs to the opener and runs to its end even when the sheet was closed first.
    std::function<QCoro::Task<>()> refresh = m_refreshOperation;
    // Calls the local copy, which lives in the coroutine's frame. The member is destroyed with the
    // sheet, and a lambda's captures would go with it while its coroutine is still running.
    co_await refresh();
    if (!alive)
        co_return;
    m_refreshing = false;
    m_refresh->setEnabled(true);
    m_spinner->hide();
    accept();
}

// Enter stands for Refresh and is accepted even while the button is disabled, so it does nothing
// during a run. Other keys go to QDialog, where Escape rejects the sheet.
void WhyNotListedSheet::keyPressEvent(QKeyEvent *event)
{
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (m_refresh->isEnabled())
            m_refresh->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WhyNotListedSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
}

#include "moc_WhyNotListedSheet.cpp"
