// The Notifications pane: one switch for each kind of desktop notice. This desktop asks no permission
// before showing notices, so the pane has nothing to say about one.
#include "settings/SettingsPages.h"

#include "core/UserDefaults.h"

#include <QVBoxLayout>

#include <array>
#include <utility>

NotificationSettings::NotificationSettings(UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(this);
    layout->addWidget(form);
    FormSection *section = form->addSection(
        {}, QStringLiteral("Mirelo notifies you only when you do not see the session: Mirelo is in the background, or "
                           "another item is open. A click on the notification opens the session."));
    const std::array<std::pair<const char *, const char *>, 5> kinds{{
        {"waiting", "An agent waits for your answer"},
        {"turnEnded", "An agent finishes its turn"},
        {"chainEnded", "A chain of steps ends"},
        {"checksEnded", "The checks of a pull request end"},
        {"automationStarted", "An automation starts a chain"},
    }};
    for (const auto &[kind, label] : kinds) {
        const QString key = QStringLiteral("notifications.") + QLatin1StringView(kind);
        ToggleSwitch *toggle = section->addSwitchRow(QString::fromUtf8(label));
        toggle->setProperty("settingKey", key);
        // A value that is not a Boolean counts as on, as it does for the notices themselves.
        const QVariant stored = defaults.value(key);
        // The settings file keeps no types: a stored false may read back as its text.
        const bool off = (stored.typeId() == QMetaType::Bool && !stored.toBool())
                         || (stored.typeId() == QMetaType::QString && stored.toString() == QLatin1StringView("false"));
        toggle->setChecked(!off);
        connect(toggle, &QAbstractButton::toggled, this, [&defaults, key](bool on) { defaults.setValue(key, on); });
        m_switches.append(toggle);
    }
}
