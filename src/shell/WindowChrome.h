// The window that shows the working layout: its background takes the theme's ground colour, and it is
// remembered process-wide as the main window (search everywhere acts only while it is the key window).
// The desktop's own frame and title bar stay as they are. The page stands on a rounded island.
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>

// The window the working layout last entered; null once that window is gone.
QWidget *mainWindow();
// The main window is the active window and no sheet or popup stands over it: only then do search
// everywhere's keys act.
bool mainWindowTakesKeys();

// Sits in the working layout and styles the window it enters; it draws nothing.
class WindowChrome : public QWidget
{
    Q_OBJECT
public:
    explicit WindowChrome(QWidget *parent);
    // The theme's colours, applied to the window and to the sheets attached to it.
    void applyTheme();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void enterWindow();

    QPointer<QWidget> m_window;
};

// The rounded island of the surface colour the page stands on. A full-bleed page (`on` false) has
// neither fill nor corners, and the window's ground shows wherever it draws nothing.
class PageIsland : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cornerRadius = 10;

    explicit PageIsland(QWidget *parent = nullptr);
    bool on() const { return m_on; }
    void setOn(bool on);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placeCorners();

    bool m_on = true;
    // Child widgets cannot be clipped to a curve; these caps cover the page at the four corners.
    // Indexed by Qt::Corner.
    std::array<QWidget *, 4> m_corners{};
};
