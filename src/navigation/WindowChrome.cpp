/*
 * Finds the top-level window around an empty marker widget, records it as the main window and
 * colours its background. An event filter on the marker's parent notices when the layout is shown
 * or moved to another parent, and a theme change repaints the recorded window along with the
 * dialogs that have a parent.
 */
#include "navigation/WindowChrome.h"

#include "ui/ThemeChoice.h"
#include "ui/Theming.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

namespace {

QPointer<QWidget> &mainWindowReference()
{
    static QPointer<QWidget> window;
    return window;
}

void paintBackground(QWidget *window, const QColor &colour)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
}

} // namespace

QWidget *mainWindow()
{
    return mainWindowReference();
}

WindowChrome::WindowChrome(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("windowChrome"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    parent->installEventFilter(this);
    connect(&ThemeChoice::shared(), &ThemeChoice::changed, this, &WindowChrome::applyTheme);
}

bool WindowChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
        enterWindow();
    // The events are only observed; the parent still handles them.
    return false;
}

void WindowChrome::enterWindow()
{
    QWidget *window = parentWidget()->window();
    // A layout is shown many times in the same window, and only a new window needs recording and
    // painting.
    if (!window || window == m_window)
        return;
    m_window = window;
    mainWindowReference() = window;
    applyTheme();
}

void WindowChrome::applyTheme()
{
    if (m_window)
        paintBackground(m_window, currentChrome().ground);
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(widget) && widget->parentWidget())
            paintBackground(widget, currentChrome().surface);
    }
}
