/*
 * Typed text passes through followText(), which applies cutLabel(), clears an old refusal and
 * refreshes the preview. Return or a loss of focus starts save(), a coroutine that sends the
 * trimmed text to the store and repeats while the field holds something newer. m_saving admits one
 * save at a time and also shields the text from setConnection(), while m_error decides both the
 * error line and the frame's colours.
 */
#include "work/widgets/LabelField.h"

#include "connections/ConnectionsStore.h"
#include "connections/ConnectionTitle.h"
#include "core/Blanks.h"
#include "core/Error.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"
#include "work/widgets/WorkConnectionRules.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <expected>

namespace v1 = mirelo::v1;
namespace Rules = WorkConnectionRules;

namespace {

// The field's frame: the accent while it has focus, the error colours while the server refused the label.
class FieldFrame : public QWidget
{
public:
    // Adding the edit to the layout makes this frame its parent. `invalid` is asked at each paint
    // and its answer is not remembered, so whoever changes that answer must call update().
    FieldFrame(QLineEdit *edit, std::function<bool()> invalid)
        : m_edit(edit)
        , m_invalid(std::move(invalid))
    {
        auto *inset = new QHBoxLayout(this);
        inset->setContentsMargins(8, 4, 8, 4);
        inset->addWidget(edit);
        edit->setFrame(false);
        setFixedSize(240, 28);
        followTheme(this, [this] {
            QPalette palette = m_edit->palette();
            // The edit's own background is see-through so that the box drawn in paintEvent() shows
            // behind the text.
            palette.setColor(QPalette::Base, Qt::transparent);
            palette.setColor(QPalette::Text, currentChrome().ink);
            palette.setColor(QPalette::PlaceholderText, currentChrome().muted);
            m_edit->setPalette(palette);
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const ChromeColors<QColor> &chrome = currentChrome();
        const bool invalid = m_invalid();
        // A refusal wins over focus: an invalid field that has focus gets the error border, not
        // the accent.
        paintBox(painter, QRectF(rect()), 6,
                 {.fill = invalid ? chrome.inputErrorBackground : chrome.field,
                  .border = invalid ? chrome.inputErrorBorder : m_edit->hasFocus() ? chrome.accent : chrome.controlBorder});
    }

private:
    QLineEdit *m_edit;
    std::function<bool()> m_invalid;
};

} // namespace

LabelField::LabelField(ConnectionsStore &connections, v1::Connection connection, QWidget *parent)
    : QWidget(parent)
    , m_connections(connections)
    , m_connection(std::move(connection))
    , m_edit(new QLineEdit)
    , m_spinner(new BusySpinner)
    , m_preview(new ThemedLabel(QString(), MireloFont::ui(12), &ChromeColors<QColor>::muted, false))
    , m_errorLabel(new ThemedLabel(QString(), MireloFont::ui(12), &ChromeColors<QColor>::danger, true))
{
    setObjectName(QStringLiteral("labelField"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_edit->setFont(MireloFont::ui(13));
    m_edit->setPlaceholderText(siteName(m_connection));
    m_edit->setAccessibleName(QStringLiteral("Label of %1").arg(connectionTitle(m_connection)));
    m_edit->installEventFilter(this);
    m_frame = new FieldFrame(m_edit, [this] { return m_error.has_value(); });
    row->addWidget(m_frame);
    row->addWidget(m_spinner);
    m_spinner->hide();
    m_preview->setObjectName(QStringLiteral("labelPreview"));
    row->addWidget(m_preview);
    row->addStretch(1);
    column->addLayout(row);
    m_errorLabel->setObjectName(QStringLiteral("labelError"));
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);

    // The text goes in before textChanged is connected, so followText() is called by hand at the
    // end. That call comes after the connection because a stored label that has to be cut relies
    // on the signal to run it again.
    m_edit->setText(QString::fromStdString(m_connection.label()));
    connect(m_edit, &QLineEdit::textChanged, this, &LabelField::followText);
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { save(); });
    followText();
}

void LabelField::setConnection(v1::Connection connection)
{
    // Compared first, because the move below overwrites the old label.
    const bool newLabel = connection.label() != m_connection.label();
    m_connection = std::move(connection);
    m_edit->setAccessibleName(QStringLiteral("Label of %1").arg(connectionTitle(m_connection)));
    if (newLabel && !m_edit->hasFocus() && !m_saving)
        m_edit->setText(QString::fromStdString(m_connection.label()));
}

QString LabelField::preview() const
{
    return m_preview->text();
}

// The filter only watches; the event still reaches the edit. update() merely schedules a repaint,
// so the frame reads hasFocus() after the change has taken effect.
bool LabelField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_frame->update();
    // The returned task is not kept: a QCoro task starts at once and runs on without its handle.
    if (watched == m_edit && event->type() == QEvent::FocusOut)
        save();
    return QWidget::eventFilter(watched, event);
}

void LabelField::followText()
{
    const QString text = m_edit->text();
    const QString cut = Rules::cutLabel(text);
    if (cut != text) {
        // Setting the text calls this again with the cut text.
        m_edit->setText(cut);
        // The inner call has done the rest for the cut text. The recursion ends only when
        // cutLabel() returns its input unchanged.
        return;
    }
    // A refusal belongs to the text before this change, so it goes with it.
    setError(std::nullopt);
    m_preview->setText(Rules::labelPreview(m_connection, text));
}

void LabelField::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    m_frame->update();
}

void LabelField::setSaving(bool saving)
{
    m_saving = saving;
    m_spinner->setVisible(saving);
}

// Each pass reads the field afresh. With "A" stored and "B" sent, typing "C" during the wait makes
// the next pass send "C". The loop ends once the store's copy carries the label in the field, the
// connection is no longer found, or the same text was just refused.
QCoro::Task<> LabelField::save()
{
    if (m_saving)
        co_return;
    setSaving(true);
    // The field or the store can be destroyed during the wait, so both are watched, and the id is
    // a copy that outlives the field.
    const QPointer<LabelField> self(this);
    const QString id = QString::fromStdString(m_connection.id());
    std::optional<QString> refused;
    ConnectionsStore *connections = &m_connections;
    const QPointer<ConnectionsStore> store(connections);
    while (true) {
        // Only the sent label is trimmed; the field keeps its spaces. `refused` starts without a
        // value and then equals no label, not even an empty one, so an emptied field can be sent
        // too.
        const QString label = trimmedOfSpacesAndTabs(m_edit->text());
        const std::optional<v1::Connection> current = connections->workConnection(id);
        // The same label is never sent twice in one save: a refusal would only come again.
        if (!current || label == QString::fromStdString(current->label()) || label == refused)
            break;
        auto setting = connections->setLabel(id, label);
        const std::expected<void, Error> saved = co_await std::move(setting);
        // The request has ended either way; with the field gone there is nobody to show its outcome to.
        if (!self || !store)
            co_return;
        if (!saved) {
            refused = label;
            // Text typed meanwhile is what the user wants now: the refusal of the older text is not shown.
            if (trimmedOfSpacesAndTabs(m_edit->text()) == label)
                setError(saved.error().message);
        } else {
            setError(std::nullopt);
        }
    }
    // Reached only through the break above, where the field is known to be alive.
    setSaving(false);
}

#include "moc_LabelField.cpp"
