// Text from outside (the server, a tracker, git, an agent) is always shown as plain text:
// QLabel would otherwise render anything that looks like HTML as rich text, links included.
#pragma once

#include <QLabel>

class QString;

QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);

// Switches an existing label to plain text before `text` is shown in it.
void setPlainText(QLabel *label, const QString &text);

// A tooltip that holds outside text (a name, a path, an address): one that looks like markup is
// escaped, so it shows as typed; tooltips have no plain-text switch of their own.
QString plainToolTip(const QString &text);
