// The window that shows the working layout: its background takes the theme's ground colour, and it is
// remembered process-wide as the main window (search everywhere acts only while it is the key window).
// The desktop's own frame and title bar stay as they are.
#pragma once

#include <QPointer>
#include <QWidget>

// The window the working layout last entered; null once that window is gone.
QWidget *mainWindow();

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
