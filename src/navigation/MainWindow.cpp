#include "navigation/MainWindow.h"

#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

NoticeStrip::NoticeStrip(QWidget *parent)
    : QWidget(parent)
{
    followTheme(this);
}

void NoticeStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().strip);
    painter.fillRect(QRect(0, 0, width(), 1), currentChrome().hairline);
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Mirelo"));
    setCentralWidget(new QWidget(this));
    fitToScreen();
}

void MainWindow::fitToScreen()
{
    const QScreen *shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shownOn) {
        resize(defaultSize);
        return;
    }
    // A large scale factor can make the default size more than the screen holds; the window manager's
    // frame and the desktop's panels take some of what is left.
    const QRect room = shownOn->availableGeometry();
    resize(defaultSize.boundedTo(room.size() - frameAllowance).expandedTo(QSize(1, 1)));
    move(room.center() - QPoint(width() / 2, height() / 2));
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::showStartupNotice(const QString &sentence)
{
    // The notices go below the window's content, on the theme's strip under a hairline; the first one
    // moves the content into a column that ends with them.
    if (!m_notices) {
        // The control that has the focus keeps it while the content moves.
        QPointer<QWidget> focused = focusWidget();
        auto *column = new QWidget(this);
        auto *stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        QWidget *content = takeCentralWidget();
        stack->addWidget(content, 1);
        content->show();
        m_notices = new NoticeStrip;
        m_notices->setObjectName(QStringLiteral("startupNotices"));
        auto *lines = new QVBoxLayout(m_notices);
        lines->setContentsMargins(12, 5, 12, 5);
        lines->setSpacing(2);
        stack->addWidget(m_notices);
        setCentralWidget(column);
        column->show();
        if (focused)
            focused->setFocus(Qt::OtherFocusReason);
    }
    auto *notice = new ThemedLabel(sentence, MireloFont::ui(12), &ChromeColors<QColor>::muted, true);
    notice->setObjectName(QStringLiteral("startupNotice"));
    m_notices->layout()->addWidget(notice);
}

#include "moc_MainWindow.cpp"
