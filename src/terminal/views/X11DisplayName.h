#pragma once

#include <QByteArray>
#include <QGuiApplication>

// The display that Qt's own connection went to, which a command line may have named instead of
// $DISPLAY.
QByteArray x11DisplayName(const QNativeInterface::QX11Application &x11);
