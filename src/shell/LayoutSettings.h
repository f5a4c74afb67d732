// The window's three layout settings, kept in the user's settings so that they outlive the run: the
// chosen sidebar area, whether the panel shows, and the panel's width.
#pragma once

#include "shell/SidebarArea.h"

#include <QObject>

class UserDefaults;

class LayoutSettings : public QObject
{
    Q_OBJECT
public:
    static constexpr auto areaKey = "sidebarArea";
    static constexpr auto panelShownKey = "panelShown";
    static constexpr auto panelWidthKey = "panelWidth";
    static constexpr double defaultPanelWidth = 300;
    static constexpr double minimumPanelWidth = 240;
    static constexpr double maximumPanelWidth = 460;

    explicit LayoutSettings(UserDefaults &defaults, QObject *parent = nullptr);
    UserDefaults &defaults() const { return m_defaults; }

    // A stored text that names no area reads as the default, Work.
    SidebarArea area() const;
    void setArea(SidebarArea area);
    bool panelShown() const;
    void setPanelShown(bool shown);
    // Used as stored, even outside the range the handle drags within.
    double panelWidth() const;
    void setPanelWidth(double width);

Q_SIGNALS:
    void areaChanged();
    void panelShownChanged();
    void panelWidthChanged();

private:
    UserDefaults &m_defaults;
};
