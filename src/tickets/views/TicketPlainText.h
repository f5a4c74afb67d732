// Ticket text that the tracker sends as HTML, read as plain text without fetching anything it names:
// an image, a stylesheet or a background could point at any file or address.
#pragma once

#include <QString>

QString ticketPlainText(const QString &html);
