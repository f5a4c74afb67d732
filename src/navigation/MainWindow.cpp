#include "navigation/MainWindow.h"

#include "ui/PlainLabel.h"

#include <QStatusBar>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Mirelo"));
    resize(defaultSize);
    setCentralWidget(new QWidget(this));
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
    QLabel *notice = plainLabel(sentence);
    notice->setObjectName(QStringLiteral("startupNotice"));
    notice->setWordWrap(true);
    statusBar()->addWidget(notice, 1);
}

#include "moc_MainWindow.cpp"
