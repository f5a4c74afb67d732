/*
 * Resolves the stored theme, the appearance setting and the desktop's preference into one set of
 * colours. Each change updates its input, runs refresh() to derive the scheme and colours again,
 * and then announce() to notify. ThemeInUse hears only of the choice that shared() returns, so
 * changes to a choice not in use stay with its own listeners.
 */
#include "ui/ThemeChoice.h"

#include "core/UserDefaults.h"
#include "ui/SystemColorScheme.h"

namespace {

const QString kThemeKey = QStringLiteral("theme");
const QString kAppearanceKey = QStringLiteral("appearance");

// Not owned: nothing here deletes it, so whoever installs a choice must replace it with another,
// or with none, before destroying it.
ThemeChoice *g_installed = nullptr;
// The choice made on first use, once it is made.
ThemeChoice *g_processChoice = nullptr;

// Keeps "never set" apart from a stored value, and leaves both for ColorTheme::named() to resolve.
std::optional<QString> storedTheme(const UserDefaults &defaults)
{
    if (!defaults.contains(kThemeKey))
        return std::nullopt;
    return defaults.stringValue(kThemeKey);
}

} // namespace

ThemeInUse &ThemeInUse::instance()
{
    // Never deleted, so connections to it hold until the process ends.
    static ThemeInUse *const notices = new ThemeInUse;
    return *notices;
}

ColorScheme effectiveScheme(std::optional<ColorScheme> forced, const QString &appearanceSetting, ColorScheme system)
{
    if (forced)
        return *forced;
    if (appearanceSetting == QLatin1String("dark"))
        return ColorScheme::dark;
    if (appearanceSetting == QLatin1String("light"))
        return ColorScheme::light;
    return system;
}

ThemeChoice::ThemeChoice(UserDefaults *defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_theme(&ColorTheme::named(storedTheme(*defaults)))
    , m_appearanceSetting(defaults->stringValue(kAppearanceKey, QStringLiteral("system")))
{
    // The same derivation as refresh(), with no signal, as nobody can be connected yet.
    m_scheme = effectiveScheme(m_theme->forcedScheme(), m_appearanceSetting, m_systemScheme);
    m_code = codeIn(m_theme->code, m_scheme);
    m_chrome = chromeIn(m_theme->chrome, m_scheme);
    connect(defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == kThemeKey || key == kAppearanceKey)
            reload();
    });
}

ThemeChoice &ThemeChoice::shared()
{
    if (g_installed)
        return *g_installed;
    // Made once and kept for the rest of the process, like the settings it reads, also while another
    // choice is installed over it.
    static ThemeChoice *const processChoice = [] {
        auto *defaults = new UserDefaults;
        // Ownership runs from the settings to the choice to the desktop watcher; the settings have
        // no parent and are kept.
        auto *choice = new ThemeChoice(defaults, defaults);
        auto *system = new SystemColorScheme(QDBusConnection::sessionBus(), choice);
        choice->setSystemScheme(system->scheme());
        connect(system, &SystemColorScheme::changed, choice,
                [choice, system] { choice->setSystemScheme(system->scheme()); });
        // announce() compares against this to tell whether the choice made here is the one in use.
        g_processChoice = choice;
        return choice;
    }();
    return *processChoice;
}

void ThemeChoice::install(ThemeChoice *choice)
{
    if (choice == g_installed)
        return;
    g_installed = choice;
    Q_EMIT ThemeInUse::instance().changed();
}

// Colours must be refreshed before this is called, since listeners may read them at once.
void ThemeChoice::announce()
{
    Q_EMIT changed();
    if (this == (g_installed ? g_installed : g_processChoice))
        Q_EMIT ThemeInUse::instance().changed();
}

// Compares and keeps the address, so the theme must outlive the choice. Nothing is written to the
// settings, so a later reload() returns to the stored theme.
void ThemeChoice::setTheme(const ColorTheme &theme)
{
    if (&theme == m_theme)
        return;
    m_theme = &theme;
    refresh();
    announce();
}

void ThemeChoice::reload()
{
    const ColorTheme &theme = ColorTheme::named(storedTheme(*m_defaults));
    const QString appearance = m_defaults->stringValue(kAppearanceKey, QStringLiteral("system"));
    if (theme.id == m_theme->id && appearance == m_appearanceSetting)
        return;
    m_theme = &theme;
    m_appearanceSetting = appearance;
    refresh();
    announce();
}

void ThemeChoice::setSystemScheme(ColorScheme scheme)
{
    if (scheme == m_systemScheme)
        return;
    m_systemScheme = scheme;
    // A forced scheme or an explicit "dark" can hide the desktop's change. The preference is still
    // remembered for when it counts, but nobody is notified.
    const ColorScheme before = m_scheme;
    refresh();
    if (m_scheme != before)
        announce();
}

void ThemeChoice::refresh()
{
    // Comes first, because both sets of colours below are picked by it.
    m_scheme = effectiveScheme(m_theme->forcedScheme(), m_appearanceSetting, m_systemScheme);
    m_code = codeIn(m_theme->code, m_scheme);
    m_chrome = chromeIn(m_theme->chrome, m_scheme);
}

// A warning borrows the "mixed" chip's background, and toneBorder() the same chip's border, so the
// two must change together.
QColor ThemeChoice::toneColor(Tone tone) const
{
    switch (tone) {
    case Tone::info: return m_chrome.info;
    case Tone::warning: return m_chrome.chips.mixed.background;
    case Tone::danger: return m_chrome.dangerBackground;
    }
    return m_chrome.info;
}

QColor ThemeChoice::toneBorder(Tone tone) const
{
    switch (tone) {
    case Tone::info: return m_chrome.infoBorder;
    case Tone::warning: return m_chrome.chips.mixed.border;
    case Tone::danger: return m_chrome.dangerBorder;
    }
    return m_chrome.infoBorder;
}

#include "moc_ThemeChoice.cpp"
