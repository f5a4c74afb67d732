/*
 * Lays out the rename sheet and keeps its controls in step with two things: the text in the field
 * and whether a save is running. Each edit goes through followEdit, which cuts the text, drops the
 * last failure and redraws the preview; each change of m_saving is followed by followSaving, which
 * locks or frees the controls. save() is a coroutine that sends the trimmed text to the store and
 * then either accepts the dialog or shows the error. The function at the end gives a connection
 * card the callback that opens this sheet.
 */
#include "knowledge/views/RenameKnowledgeConnectionSheet.h"

#include "connections/ConnectionTitle.h"
#include "connections/ConnectionsStore.h"
#include "core/Error.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"
#include "work/widgets/WorkConnectionCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <QAbstractButton>

namespace v1 = mirelo::v1;

// The store is kept by reference and must outlive the sheet. The connection is moved into
// m_connection, so the body reads the member and not the emptied parameter.
RenameKnowledgeConnectionSheet::RenameKnowledgeConnectionSheet(ConnectionsStore &connections, v1::Connection connection,
                                                               QWidget *parent)
    : Sheet(460, parent)
    , m_connections(connections)
    , m_connection(std::move(connection))
{
    setObjectName(QStringLiteral("renameConnectionSheet"));
    const QString site = siteName(m_connection);
    const QString stored = QString::fromStdString(m_connection.label());
    // The heading keeps the name the connection had when the sheet opened.
    addTitle(QStringLiteral("Rename ") + connectionTitle(m_connection.provider(), stored, site));
    addText(QStringLiteral("The label names this connection in the sidebar for everyone in the workspace."), true);
    auto *caption = new ThemedLabel(QStringLiteral("LABEL"), MireloFont::ui(10.5, QFont::DemiBold), &ChromeColors<QColor>::muted, false);
    stack()->addWidget(caption);
    m_field = new SheetField(site);
    m_field->edit()->setAccessibleName(QStringLiteral("Connection label"));
    stack()->addWidget(m_field);
    m_preview = new ThemedLabel(QString(), MireloFont::ui(12), &ChromeColors<QColor>::muted, true);
    m_preview->setObjectName(QStringLiteral("labelPreview"));
    stack()->addWidget(m_preview);
    stack()->addWidget(new ThemedLabel(QStringLiteral("Optional, up to 32 characters. Without a label, Mirelo uses the ")
                                           + providerNoun(m_connection.provider()) + QStringLiteral(" name."),
                                       MireloFont::ui(12), &ChromeColors<QColor>::muted, true));
    m_errorLabel = new ThemedLabel(QString(), MireloFont::ui(12), &ChromeColors<QColor>::danger, true);
    m_errorLabel->setObjectName(QStringLiteral("labelError"));
    m_errorLabel->hide();
    stack()->addWidget(m_errorLabel);
    QHBoxLayout *row = addButtonRow();
    m_spinner = new BusySpinner;
    m_spinner->hide();
    row->addWidget(m_spinner);
    StyledButton *cancel = addCancelButton(row, QStringLiteral("Cancel"));
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    StyledButton *saveButton = addDefaultButton(row, QStringLiteral("Save"));
    // save() returns a task, which the lambda drops: a QCoro task starts at once and runs on
    // without its handle.
    connect(saveButton, &QAbstractButton::clicked, this, [this] { save(); });
    connect(m_field->edit(), &QLineEdit::returnPressed, this, [this] { save(); });
    // textEdited fires for the user's edits and not for setText, so followEdit can replace the
    // text without calling itself again. For the same reason the constructor calls followEdit by
    // hand to draw the first preview.
    connect(m_field->edit(), &QLineEdit::textEdited, this, &RenameKnowledgeConnectionSheet::followEdit);
    // The stored label goes in cut to the limit, as if typed.
    m_field->edit()->setText(limited(stored));
    followEdit();
    m_field->edit()->setFocus();
}

// Each boundary found is the end of one grapheme, so an emoji made of several code points counts
// once. For 33 plain letters the 32nd boundary is position 32 and the last letter goes; a shorter
// or empty text runs out of boundaries first and comes back whole.
QString RenameKnowledgeConnectionSheet::limited(const QString &text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() >= 0) {
        if (++count == labelLimit)
            return text.left(graphemes.position());
    }
    return text;
}

// The tab is named apart because Unicode files it under control characters, while Separator_Space
// also takes in the no-break space. A text of blanks alone moves start up to end and gives an
// empty string.
QString RenameKnowledgeConnectionSheet::trimmedLabel(const QString &text)
{
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString RenameKnowledgeConnectionSheet::providerNoun(v1::Provider provider)
{
    switch (provider) {
    case v1::PROVIDER_GITHUB:
        return QStringLiteral("organization");
    case v1::PROVIDER_GITLAB:
        return QStringLiteral("group");
    case v1::PROVIDER_JIRA:
    case v1::PROVIDER_CONFLUENCE:
        return QStringLiteral("site");
    case v1::PROVIDER_BITBUCKET:
    case v1::PROVIDER_LINEAR:
    case v1::PROVIDER_NOTION:
    case v1::PROVIDER_SLACK:
        return QStringLiteral("workspace");
    default:
        return QStringLiteral("account");
    }
}

void RenameKnowledgeConnectionSheet::followEdit()
{
    QLineEdit *edit = m_field->edit();
    const QString cut = limited(edit->text());
    // setText moves the cursor to the end and clears the undo history, so it runs just when the
    // text was over the limit.
    if (cut != edit->text())
        edit->setText(cut);
    // The failure was about the text sent before, so an edit takes away the message and the
    // field's mark.
    m_error.reset();
    m_errorLabel->hide();
    m_field->setInvalid(false);
    m_preview->setText(QStringLiteral("Sidebar: ") + connectionTitle(m_connection.provider(), edit->text(), siteName(m_connection)));
}

// Reads m_saving and never sets it, so call it after each change of the flag.
void RenameKnowledgeConnectionSheet::followSaving()
{
    m_spinner->setVisible(m_saving);
    m_field->setEnabled(!m_saving);
    defaultButton()->setEnabled(!m_saving);
    cancelButton()->setEnabled(!m_saving);
}

QCoro::Task<> RenameKnowledgeConnectionSheet::save()
{
    if (m_saving)
        co_return;
    // Set before the wait below, so that a second click or Return during it is turned away by the
    // check above.
    m_saving = true;
    followSaving();
    // The sheet may be destroyed while the store works. The pointer lives in the coroutine's frame
    // and turns null then, so no member may be touched after the wait until it has been tested.
    const QPointer<RenameKnowledgeConnectionSheet> self(this);
    auto saving = m_connections.setLabel(QString::fromStdString(m_connection.id()), trimmedLabel(m_field->edit()->text()));
    const std::expected<void, Error> saved = co_await std::move(saving);
    if (!self)
        co_return;
    m_saving = false;
    m_error = saved ? std::nullopt : std::optional<QString>(saved.error().message);
    // The controls are freed on failure as well, so the user can correct the label and save again.
    followSaving();
    if (!m_error) {
        accept();
        co_return;
    }
    m_errorLabel->setText(*m_error);
    m_errorLabel->show();
    m_field->setInvalid(true);
}

// The callback holds a plain pointer to the store, so the store must outlive the card. The sheet
// edits the connection the card hands to the callback, not the one passed in here.
WorkConnectionCard *knowledgeConnectionCard(AccountStore &account, ConnectionsStore &connections, v1::Connection connection)
{
    auto *card = new WorkConnectionCard(account, connections, nullptr, std::move(connection));
    ConnectionsStore *store = &connections;
    card->setRenameSheet([store](const v1::Connection &shown, QWidget *parent) -> Sheet * {
        return new RenameKnowledgeConnectionSheet(*store, shown, parent);
    });
    return card;
}

#include "moc_RenameKnowledgeConnectionSheet.cpp"
