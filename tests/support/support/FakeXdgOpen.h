// Stands in for the desktop's xdg-open while it lives: it notes each address it is given and exits with
// the status asked for, and its xdg-mime names a program for "obsidian:" addresses, so that a test sees
// what the desktop was asked to open and nothing reaches a real program.
#pragma once

#include "support/FakePrograms.h"

#include <QFile>
#include <QStringList>

class FakeXdgOpen
{
public:
    explicit FakeXdgOpen(int status)
    {
        m_programs.add(QStringLiteral("xdg-open"),
                       "printf '%s\\n' \"$1\" >> \"${0%/*}/opened\"\nexit " + QByteArray::number(status) + "\n");
        m_programs.add(QStringLiteral("xdg-mime"), "echo obsidian.desktop\n");
    }

    // The addresses handed to xdg-open so far, in order.
    QStringList opened() const
    {
        QFile log(m_programs.binDir() + QStringLiteral("/opened"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts) : QStringList();
    }

private:
    FakePrograms m_programs;
};
