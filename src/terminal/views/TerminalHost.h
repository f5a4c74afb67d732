// Places the terminal of a program that something else runs and keeps (an agent session, a local
// run) on a page: a view attached to the terminal's channel, in the current theme's colours, with
// the keyboard focus once it is first shown. The host creates, replaces and stops nothing: when the
// page goes, the program runs on with its screen, and the next host shows it again as it is.
#pragma once

#include "terminal/TerminalChannel.h"
#include "terminal/views/TerminalView.h"
#include "ui/ColorTheme.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <utility>

class TerminalHost : public QWidget
{
    Q_OBJECT
public:
    explicit TerminalHost(TerminalChannel &channel, QWidget *parent = nullptr);

    // The terminal's foreground and background under `theme` in `scheme`: the application's own
    // theme gives the plain text colours of the appearance, every other theme its plain code
    // colour on its surface.
    static std::pair<QColor, QColor> terminalColors(const ColorTheme &theme, ColorScheme scheme);

    // None once the channel has gone.
    TerminalView *view() const { return m_view; }
    TerminalChannel *channel() const { return m_channel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyColors();

    QPointer<TerminalChannel> m_channel;
    QPointer<TerminalView> m_view;
    bool m_placed = false;
};
