#include "tickets/views/TicketPlainText.h"

#include <QTextDocument>

namespace {

// Refuses every resource, so an <img>, a CSS url() or a background attribute never loads.
class ClosedDocument : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

} // namespace

QString ticketPlainText(const QString &html)
{
    ClosedDocument document;
    document.setHtml(html);
    // An image stands in the text as an object character, which means nothing as plain text.
    QString text = document.toPlainText();
    text.remove(QChar::ObjectReplacementCharacter);
    return text.trimmed();
}
