#include "agents/views/RemoteAgentView.h"

#include "agents/sessions/AgentTerminal.h"
#include "agents/sessions/RemoteAgentSession.h"
#include "terminal/views/TerminalHost.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Theming.h"
#include "agents/widgets/SettingsBoxes.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

RemoteAgentView::RemoteAgentView(RemoteAgentSessions &sessions, RemoteAgent agent, QWidget *parent)
    : QWidget(parent)
    , m_sessions(&sessions)
    , m_agent(std::move(agent))
    , m_stack(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("remoteAgentView"));
    m_heading.setTitle(PageTitle{m_agent.name, QStringLiteral("Remote agent")});
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    followTheme(this);
    rebuild();
}

RemoteAgentView::~RemoteAgentView() = default;

QString RemoteAgentView::placeText(const RemoteAgent &agent)
{
    const QString folder = agent.directory.isEmpty() ? QStringLiteral("~") : agent.directory;
    return agentKindDisplayName(agent.kind) + QStringLiteral(" · ") + agent.host + QStringLiteral(" · ") + folder;
}

QString RemoteAgentView::statusText() const
{
    if (!m_session || m_session->running())
        return {};
    if (const std::optional<int> status = m_session->exitStatus())
        return QStringLiteral("Disconnected (status %1)").arg(*status);
    return QStringLiteral("Disconnected");
}

void RemoteAgentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the page appears: the session kept for the agent, or a new one that connects. The
    // page never stops it; leaving the page leaves the connection as it is.
    if (!m_sessions)
        return;
    RemoteAgentSession *session = m_sessions->open(m_agent);
    if (session == m_session)
        return;
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    connect(session, &RemoteAgentSession::changed, this, &RemoteAgentView::rebuild);
    connect(session, &QObject::destroyed, this, &RemoteAgentView::rebuild);
    rebuild();
}

void RemoteAgentView::rebuild()
{
    // The view goes with the content it sits in; the terminal it shows is the session's.
    m_shownTerminal = nullptr;
    if (m_content) {
        m_stack->removeWidget(m_content);
        m_content->hide();
        // Later: the click that led here may come from one of its buttons.
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    fill(m_content);
    m_stack->addWidget(m_content);
    // Shown now rather than when the layout gets round to it, so the page never shows an empty frame.
    m_content->show();
    if (m_shownTerminal && m_session && m_session->running() && isVisible())
        m_shownTerminal->setFocus();
}

void RemoteAgentView::fill(QWidget *content)
{
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    RemoteAgentSession *session = m_session;
    if (!session) {
        auto *waiting = new QHBoxLayout;
        waiting->setContentsMargins(24, 24, 24, 24);
        waiting->addStretch(1);
        waiting->addWidget(new BusySpinner(content));
        waiting->addWidget(new ThemedLabel(QStringLiteral("Connecting…"), MireloFont::regular13(),
                                           &ChromeColors<QColor>::ink2, false, content));
        waiting->addStretch(1);
        column->addStretch(1);
        column->addLayout(waiting);
        column->addStretch(1);
        return;
    }

    auto *header = new RoleBox(0, &ChromeColors<QColor>::strip, &ChromeColors<QColor>::strip, content);
    header->setObjectName(QStringLiteral("remoteAgentHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 14, 14, 14);
    row->addWidget(agentMark(agentKindRawValue(m_agent.kind), 16, header), 0, Qt::AlignVCenter);
    // The host and the folder are the user's own entries: plain text.
    row->addWidget(new ElidedLabel(placeText(m_agent), MireloFont::regular12(), &ChromeColors<QColor>::ink2,
                                   Qt::ElideMiddle, header),
                   1, Qt::AlignVCenter);
    const QPointer<RemoteAgentSession> alive(session);
    if (session->running()) {
        auto *disconnectButton = new StyledButton(QStringLiteral("Disconnect"), ButtonKind::secondary, 28, header);
        connect(disconnectButton, &QAbstractButton::clicked, this, [alive] {
            if (alive)
                alive->stop();
        });
        row->addWidget(disconnectButton, 0, Qt::AlignVCenter);
    } else {
        row->addWidget(new ThemedLabel(statusText(), MireloFont::regular12(), &ChromeColors<QColor>::ink2, false, header),
                       0, Qt::AlignVCenter);
        auto *reconnect = new StyledButton(QStringLiteral("Reconnect"), ButtonKind::secondary, 28, header);
        connect(reconnect, &QAbstractButton::clicked, this, [alive] {
            if (alive)
                alive->start();
        });
        row->addWidget(reconnect, 0, Qt::AlignVCenter);
    }
    column->addWidget(header);

    if (const std::optional<QString> &error = session->error()) {
        // A failed start hides the terminal of that attempt.
        auto *banner = new ErrorBanner(
            QStringLiteral("Could not connect"), *error, QStringLiteral("Try Again"),
            [alive] {
                if (alive)
                    alive->start();
            },
            content);
        auto *centred = new QHBoxLayout;
        centred->setContentsMargins(24, 24, 24, 24);
        // As wide as the banner may be, centred in what is left.
        centred->addStretch(1);
        centred->addWidget(banner, 100, Qt::AlignVCenter);
        centred->addStretch(1);
        column->addLayout(centred, 1);
        return;
    }
    if (AgentTerminal *terminal = session->terminal()) {
        // A host of its own for each terminal: a new attempt's terminal is shown, coloured and focused afresh.
        auto *host = new TerminalHost(*terminal, content);
        m_shownTerminal = host->view();
        column->addWidget(host, 1);
        return;
    }
    column->addStretch(1);
}

#include "moc_RemoteAgentView.cpp"
