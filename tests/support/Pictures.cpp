#include "support/Pictures.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

QString savePicture(QWidget *widget, const QString &name)
{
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
