#pragma once

#include <QMainWindow>
#include <QPointer>

// The band at the foot of the window that holds the start-up notices.
class NoticeStrip : public QWidget
{
    Q_OBJECT
public:
    explicit NoticeStrip(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The main window: the product name as title and a default size of 1400 by 880, or as much of it as
// the screen's free area holds, centred on it.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr QSize defaultSize{1400, 880};
    // What the window manager's frame and the desktop's panels are taken to need of the screen.
    static constexpr QSize frameAllowance{16, 48};

    explicit MainWindow(QWidget *parent = nullptr);

    // Brings the window to the front, as when another launch hands over to this instance.
    void bringToFront();

    // A problem found at start that the user should know of, shown at the foot of the window.
    void showStartupNotice(const QString &sentence);

private:
    void fitToScreen();

    QPointer<NoticeStrip> m_notices;
};
