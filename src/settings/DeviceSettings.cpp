// The Devices pane: whether this computer shows its sessions on the user's other devices and lets
// them act on the sessions, and whether the sharing works now. The relay reads both switches itself.
#include "settings/SettingsPages.h"

#include "account/AccountStore.h"
#include "agents/servers/DeviceRelay.h"
#include "core/Timetable.h"
#include "core/UserDefaults.h"
#include "ui/WhileShown.h"

#include <QVBoxLayout>

// Shows two switches and a status line, all filled by refresh() from the relay, the account and
// the defaults. A switch writes its key to the defaults and nothing else; the change signal of the
// defaults then leads back to refresh(), as do the signals of the relay and the account. refresh()
// blocks the switches' own signals while it sets them, which keeps this circle from writing back
// what it has just read. A timer adds further refreshes while the pane is shown, and showEvent()
// adds one at each showing.
DeviceSettings::DeviceSettings(DeviceRelay &relay, AccountStore &account, UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
    , m_relay(relay)
    , m_account(account)
    , m_defaults(defaults)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(this);
    layout->addWidget(form);
    FormSection *switches = form->addSection(
        {}, QStringLiteral("With Remote control on, the Mirelo app on your phone can answer approvals and questions, "
                           "send messages to an agent, end a session and stop a ticket's chain after its step. It "
                           "never starts a step."));
    m_share = switches->addSwitchRow(QStringLiteral("Show this computer's sessions on my other devices"));
    m_remote = switches->addSwitchRow(QStringLiteral("Remote control"));
    FormSection *status = form->addSection(
        QStringLiteral("This Computer"),
        QStringLiteral("Mirelo sends the state of each session to its server every few seconds: the ticket, the agent, "
                       "the step and the approvals that wait. It sends what the agent writes only while another of your "
                       "devices shows that session. The server keeps all of it in memory and never on disk, and only you "
                       "see it."));
    // Starts empty; the refresh() at the end of the constructor gives it its first text.
    m_status = status->addTextRow(QString());

    connect(m_share, &QAbstractButton::toggled, this, [this](bool on) { m_defaults.setValue(DeviceRelay::shareKey, on); });
    connect(m_remote, &QAbstractButton::toggled, this,
            [this](bool on) { m_defaults.setValue(DeviceRelay::remoteControlKey, on); });
    // Also brings in changes made to these two keys outside the pane. Other keys are ignored.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == DeviceRelay::shareKey || key == DeviceRelay::remoteControlKey)
            refresh();
    });
    connect(&m_relay, &DeviceRelay::lastSyncChanged, this, &DeviceSettings::refresh);
    connect(&m_relay, &DeviceRelay::failureChanged, this, &DeviceSettings::refresh);
    connect(&m_relay, &DeviceRelay::watchedCountChanged, this, &DeviceSettings::refresh);
    connect(&m_account, &AccountStore::stateChanged, this, &DeviceSettings::refresh);
    // The relative time of the last sync stays current while the pane is shown, and only then.
    m_redraw = new TimetableTimer(std::chrono::seconds(5), this);
    connect(m_redraw, &TimetableTimer::timeout, this, &DeviceSettings::refresh);
    runWhileShown(this, m_redraw);
    refresh();
}

// The timer rests while the pane is hidden, so without this refresh an old relative time would
// stand until the next tick.
void DeviceSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

SettingsTexts::DeviceState DeviceSettings::state() const
{
    // Null when nobody is signed in, so it is tested before the workspace is read. An account
    // without a workspace yields false too, just like no account.
    const Account *signedIn = m_account.account();
    return {m_relay.sharing(), signedIn && signedIn->workspaceID.has_value(), m_relay.failure(), m_relay.lastSync(),
            m_relay.watchedCount()};
}

void DeviceSettings::refresh()
{
    const SettingsTexts::DeviceState now = state();
    // setChecked() emits toggled when the value changes, and the handlers would store it as if the
    // user had clicked. Both blockers last until the end of the function.
    const QSignalBlocker shareQuiet(m_share);
    const QSignalBlocker remoteQuiet(m_remote);
    m_share->setChecked(now.shares);
    // Turned off with sharing, the switch keeps its stored value and shows it.
    m_remote->setChecked(m_relay.remoteControl());
    m_remote->setEnabled(now.shares);
    // The time comes from the account store's clock, so the age of the last sync is measured
    // against that clock and not one read here.
    const SettingsTexts::StatusLine line = SettingsTexts::deviceStatus(now, m_account.now());
    m_status->setText(line.text);
    // Passes a pointer to a colour's member, not a colour, so the label is told the role and not a
    // value of the present theme.
    m_status->setColourRole(line.danger ? &ChromeColors<QColor>::danger : &ChromeColors<QColor>::ink);
}
