/*
 * Reads and writes the layout through the shared UserDefaults, holding no copies. Setters emit
 * nothing themselves: the signals follow from UserDefaults reporting a changed key, so writes made
 * elsewhere are announced as well.
 */
#include "shell/LayoutSettings.h"

#include "core/UserDefaults.h"

LayoutSettings::LayoutSettings(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String(areaKey))
            Q_EMIT areaChanged();
        else if (key == QLatin1String(panelShownKey))
            Q_EMIT panelShownChanged();
        else if (key == QLatin1String(panelWidthKey))
            Q_EMIT panelWidthChanged();
    });
}

SidebarArea LayoutSettings::area() const
{
    return sidebarAreaFromRaw(m_defaults.stringValue(QLatin1String(areaKey))).value_or(SidebarArea::work);
}

void LayoutSettings::setArea(SidebarArea area)
{
    // Stored as the area's text, which area() turns back through sidebarAreaFromRaw.
    m_defaults.setValue(QLatin1String(areaKey), rawValue(area));
}

bool LayoutSettings::panelShown() const
{
    return m_defaults.boolValue(QLatin1String(panelShownKey), true);
}

void LayoutSettings::setPanelShown(bool shown)
{
    m_defaults.setValue(QLatin1String(panelShownKey), shown);
}

double LayoutSettings::panelWidth() const
{
    bool ok = false;
    // A missing value or one that is not a number leaves `ok` false and gives 300. A stored 0
    // converts, so it is returned as 0.
    const double width = m_defaults.value(QLatin1String(panelWidthKey)).toDouble(&ok);
    return ok ? width : defaultPanelWidth;
}

void LayoutSettings::setPanelWidth(double width)
{
    m_defaults.setValue(QLatin1String(panelWidthKey), width);
}

#include "moc_LayoutSettings.cpp"
