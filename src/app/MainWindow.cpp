/*
 * Builds the main window with a plain central widget and restores, shows, raises and activates it
 * on request.
 */
#include "app/MainWindow.h"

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
