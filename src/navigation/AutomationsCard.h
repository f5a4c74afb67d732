// The card at the top of the sidebar's Work area that tells, in one line, how the workspace's
// automations stand, and opens the automations page. It draws the summary it is given; the work
// section computes it again whenever the automations or the agents' requests change.
#pragma once

#include "automations/AutomationsSummary.h"

#include <QAbstractButton>

class AppNavigation;

class AutomationsCard : public QAbstractButton
{
    Q_OBJECT
public:
    explicit AutomationsCard(AppNavigation &navigation, QWidget *parent = nullptr);

    void setSummary(AutomationsSummary summary);
    const AutomationsSummary &summary() const { return m_summary; }
    bool isSelectedCard() const;
    bool hovering() const { return m_hovering; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    AppNavigation &m_navigation;
    AutomationsSummary m_summary;
    bool m_hovering = false;
};
