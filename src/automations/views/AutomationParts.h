// The small views the automation pages share: a chip of the list, a row of a small menu, one run
// of an automation as a line, the on/off switch and the chip style of a status tone.
#pragma once

#include "automations/Automation.h"
#include "automations/views/AutomationTexts.h"
#include "ui/ColorTheme.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class Chip;
class QLabel;

// The theme's chip style of a tone, read when the chip is drawn.
ChipStyle chipStyleOf(AutomationTexts::ChipLook tone);

// A label of the automation's list: the provider's mark when given, then the text.
class ListChip : public QWidget
{
    Q_OBJECT
public:
    ListChip(const QString &text, std::optional<int> provider, QWidget *parent = nullptr);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// One clickable row of a small menu: a check mark while chosen, the title, and a smaller detail.
class MenuRow : public QAbstractButton
{
    Q_OBJECT
public:
    MenuRow(const QString &title, const std::optional<QString> &detail, bool chosen, bool destructive,
            QWidget *parent = nullptr);
    bool chosen() const { return m_chosen; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_chosen;
    bool m_hovering = false;
};

// One run of an automation on one ticket: the key, the title, the status chip with its sentence
// and when it last changed. A click asks for the ticket's page.
class RunRow : public QAbstractButton
{
    Q_OBJECT
public:
    RunRow(const Automation::Run &run, const AutomationTexts::Status &status, const QString &when,
           QWidget *parent = nullptr);
    const Automation::Run &run() const { return m_run; }
    Chip *chip() const { return m_chip; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Automation::Run m_run;
    Chip *m_chip;
    bool m_hovering = false;
};

// A panel filled with a theme colour inside a 1-point hairline border, with rounded corners.
class FilledPanel : public QWidget
{
    Q_OBJECT
public:
    FilledPanel(ChromeRole fill, qreal radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChromeRole m_fill;
    qreal m_radius;
};

// A strip with the soft hairline along its top edge, filled with a theme colour when one is given.
class RuledStrip : public QWidget
{
    Q_OBJECT
public:
    explicit RuledStrip(std::optional<ChromeRole> fill, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<ChromeRole> m_fill;
};

// A small on/off switch with its "On" or "Off" beside it.
class OnSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit OnSwitch(bool on, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
