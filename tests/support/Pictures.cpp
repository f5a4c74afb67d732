/*
 * Helps tests judge how widgets look: savePicture renders a widget to a PNG file, and cutTexts
 * lists the texts of labels that do not fit.
 */
#include "support/Pictures.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

QString savePicture(QWidget *widget, const QString &name)
{
    // Pictures are saved only when this variable names a folder. Without it the empty result means
    // that nothing was asked for, not that saving failed.
    const QString folder = qEnvironmentVariable("MIRELO_TEST_PICTURES");
    if (folder.isEmpty())
        return {};
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!widget->grab().save(path, "PNG")) {
        ADD_FAILURE() << "Could not save the picture " << path.toStdString();
        return {};
    }
    return path;
}

QStringList cutTexts(const QWidget *view)
{
    QStringList cut;
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(view) || label->text().isEmpty())
            continue;
        // A wrapped label is judged by the height its text needs at the present width: needing 48
        // in a label 32 high, it is cut. Others must fit their size hint both ways.
        const bool tooSmall = label->wordWrap() ? label->heightForWidth(label->width()) > label->height()
                                                : label->sizeHint().width() > label->width()
                                                      || label->sizeHint().height() > label->height();
        bool outside = false;
        // A label can be large enough itself and still be clipped by any holder on the way up to
        // the view.
        for (const QWidget *inner = label; inner != view && !outside; inner = inner->parentWidget()) {
            const QWidget *holder = inner->parentWidget();
            if (!holder)
                break;
            // The content of a scroll area moves under its viewport.
            if (qobject_cast<const QAbstractScrollArea *>(holder->parentWidget())
                && holder == static_cast<const QAbstractScrollArea *>(holder->parentWidget())->viewport())
                break;
            const QRect within(label->mapTo(holder, QPoint(0, 0)), label->size());
            outside = !holder->rect().contains(within);
        }
        if (tooSmall || outside)
            cut.append(label->text());
    }
    return cut;
}
