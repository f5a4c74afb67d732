// The current theme and the appearance it is drawn in. Views read their colours from here each
// time they paint and repaint on `ThemeInUse::changed`; no view keeps a colour of its own.
#pragma once

#include "ui/ColorTheme.h"

#include <QObject>

class UserDefaults;

enum class Tone { info, warning, danger };

// Tells the views that the colours they read changed: the choice in use changed its theme or its
// appearance, or another choice was installed in its place. A view follows this rather than one
// choice, so that a view made before a choice was installed follows that choice too.
class ThemeInUse : public QObject
{
    Q_OBJECT
public:
    static ThemeInUse &instance();

Q_SIGNALS:
    void changed();
};

class ThemeChoice : public QObject
{
    Q_OBJECT
public:
    // Reads "theme" and "appearance" from `defaults` and follows their changes.
    explicit ThemeChoice(UserDefaults *defaults, QObject *parent = nullptr);

    // The instance the views read: the one installed last, or one made on first use over the
    // user's settings that follows the desktop's light or dark preference.
    static ThemeChoice &shared();
    // Puts `choice` in use (none: the one made on first use); the views follow it at once.
    static void install(ThemeChoice *choice);

    const ColorTheme &theme() const { return *m_theme; }
    // Setting the theme that is already current notifies nobody.
    void setTheme(const ColorTheme &theme);
    // Re-reads the stored settings; acts only when the theme id or the appearance changed.
    void reload();

    // The appearance drawn now: the theme's forced one, else the "appearance" setting, else the
    // desktop's preference.
    ColorScheme scheme() const { return m_scheme; }
    void setSystemScheme(ColorScheme scheme);

    // The current theme's colours fixed to the current appearance.
    const CodeColors<QColor> &code() const { return m_code; }
    const ChromeColors<QColor> &chrome() const { return m_chrome; }

    QColor toneColor(Tone tone) const;
    QColor toneBorder(Tone tone) const;

Q_SIGNALS:
    // This choice's theme or appearance changed; when it is the one in use, so do the views.
    void changed();

private:
    void refresh();
    void announce();

    UserDefaults *m_defaults;
    const ColorTheme *m_theme;
    QString m_appearanceSetting;
    ColorScheme m_systemScheme = ColorScheme::light;
    ColorScheme m_scheme = ColorScheme::light;
    CodeColors<QColor> m_code;
    ChromeColors<QColor> m_chrome;
};

// The appearance a window takes: a theme's forced scheme wins, then the user's "appearance"
// setting ("light" or "dark"), then the desktop's preference ("system" or anything unknown).
ColorScheme effectiveScheme(std::optional<ColorScheme> forced, const QString &appearanceSetting,
                            ColorScheme system);
