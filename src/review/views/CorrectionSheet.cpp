/*
 * Builds a form with one radio button per category and hands the chosen category, with a copy of
 * the block, to the session's corrections. follow() opens the sheet when the session starts
 * correcting a block and clears that state when the sheet finishes. save() marks the sheet busy
 * and starts the coroutine runSave(), which waits for the session and reports back through
 * finishSave(). A failed save leaves the sheet open with its message shown; a successful one
 * closes it.
 */
#include "review/views/CorrectionSheet.h"

#include "core/Error.h"
#include "review/views/InspectorTexts.h"
#include "review/views/InspectorView.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>
#include <expected>

namespace {

// The radio buttons appear in this order. setChoice() can select only categories listed here,
// since the constructor makes its buttons from this list.
constexpr ChangeCategory kCategories[] = {ChangeCategory::businessBehavior, ChangeCategory::otherBehavior,
                                          ChangeCategory::mechanicalOnly, ChangeCategory::mixed,
                                          ChangeCategory::insufficientContext};

const QString serverNote = QStringLiteral(
    "Mirelo keeps the code of this block, because a later request must quote it. It deletes it after one year.");
const QString localNote = QStringLiteral("This block was not analyzed on the server, so the correction stays on this computer.");
const QString explanation = QStringLiteral(
    "The corrected category replaces the displayed category for every member of the workspace, and the chip is marked "
    "as corrected. It never moves the collapse threshold, and it does not retrain the classifier. A corrected block "
    "never becomes newly hidden.");

} // namespace

// The save runs to its end even when the sheet is gone; the session keeps its result.
QCoro::Task<> runSave(QPointer<ReviewSession> session, QPointer<CorrectionSheet> sheet, Block block,
                      ChangeCategory category, bool toServer)
{
    // Stays empty on success; finishSave() takes an empty value as the sign to close the sheet.
    std::optional<QString> error;
    if (session) {
        // The coroutine can be suspended here while the user closes the sheet. Its parameters are
        // held by value so that they outlive the caller, and the sheet pointer is tested only
        // after the wait.
        const std::expected<void, Error> saved = co_await session->corrections().save(std::move(block), category, toServer);
        if (!saved)
            error = saved.error().message;
    }
    if (sheet)
        sheet->finishSave(std::move(error));
}

CorrectionSheet::CorrectionSheet(ReviewSession *session, Block block, bool toServer, ChangeCategory choice,
                                 QWidget *parent)
    : Sheet(parent)
    , m_session(session)
    , m_block(std::move(block))
    , m_toServer(toServer)
    , m_choices(new QButtonGroup(this))
{
    setWindowTitle(QStringLiteral("Correct the classification"));
    setFixedWidth(440);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(14);
    stack->addWidget(new ThemedLabel(QStringLiteral("Correct the classification"), MireloFont::semibold15(),
                                     &ChromeColors<QColor>::ink, false, this));
    // The classifier's label of the block, of any size: the narrow sheet shows its first lines, and
    // the whole label on demand.
    constexpr BoundedText::Limits labelLimits{.lines = 4, .characters = 500};
    auto *label = new BoundedText(m_block.label.toString(), MireloFont::regular13(), &ChromeColors<QColor>::ink2, labelLimits,
                                  BoundedText::Preview::label, labelLimits, this);
    label->setObjectName(QStringLiteral("blockLabel"));
    stack->addWidget(label);

    auto *picker = new QVBoxLayout;
    picker->setSpacing(4);
    picker->addWidget(new SectionLabel(QStringLiteral("Category"), this));
    for (ChangeCategory category : kCategories) {
        auto *option = new QRadioButton(changeCategoryLabel(category), this);
        option->setFont(MireloFont::regular13());
        // The enum value serves as the button id, so choice() can cast checkedId() straight back
        // to a category.
        m_choices->addButton(option, int(category));
        picker->addWidget(option);
    }
    stack->addLayout(picker);
    stack->addWidget(new NoteBox(explanation, this));
    // The server text needs both a remoteID and a sheet made for the server; with either one
    // missing, the local text is shown.
    m_note = new ThemedLabel(m_block.remoteID && m_toServer ? serverNote : localNote, MireloFont::regular12(),
                             &ChromeColors<QColor>::muted, true, this);
    stack->addWidget(m_note);
    m_errorLabel = new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::danger, true, this);
    // Plain text keeps characters such as < in an error message from being read as markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->hide();
    stack->addWidget(m_errorLabel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new StyledButton(QStringLiteral("Cancel"), ButtonKind::secondary, 28, this);
    m_save = new StyledButton(QStringLiteral("Save Correction"), ButtonKind::primary, 28, this);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_save, &QAbstractButton::clicked, this, &CorrectionSheet::save);
    // Must come after the loop that makes the buttons. It also gives the group a checked button
    // from the start, so choice() does not meet the -1 that checkedId() returns when none is
    // checked.
    setChoice(choice);
    followTheme(this);
    setKeyButtons(m_save, m_cancel);
}

ChangeCategory CorrectionSheet::initialChoice(const Review &review, const Block &block)
{
    if (const auto correction = review.corrections.constFind(block.id); correction != review.corrections.cend())
        return correction->category;
    if (block.judgment)
        return block.judgment->category;
    return ChangeCategory::businessBehavior;
}

void CorrectionSheet::follow(ReviewSession *session, AccountStore *account, QWidget *window)
{
    // The window is the context object, so the connection ends with it. The account sits in a
    // QPointer because it may be gone by the time a later correction starts.
    QObject::connect(session, &ReviewSession::correctingChanged, window,
                     [session, account = QPointer<AccountStore>(account), window] {
                         const std::optional<Block> &block = session->correcting();
                         // A sheet that is still a child of the window blocks a second one when
                         // the signal arrives again.
                         if (!block || window->findChild<CorrectionSheet *>())
                             return;
                         auto *sheet = new CorrectionSheet(session, *block, signedIn(account),
                                                           initialChoice(session->review(), *block), window);
                         sheet->setAttribute(Qt::WA_DeleteOnClose);
                         sheet->setWindowModality(Qt::WindowModal);
                         // finished follows both accept and reject, so cancelling clears the
                         // correction state too.
                         QObject::connect(sheet, &QDialog::finished, session,
                                          [session] { session->setCorrecting(std::nullopt); });
                         sheet->open();
                     });
}

ChangeCategory CorrectionSheet::choice() const
{
    return ChangeCategory(m_choices->checkedId());
}

void CorrectionSheet::setChoice(ChangeCategory category)
{
    m_choices->button(int(category))->setChecked(true);
}

QString CorrectionSheet::noteText() const
{
    return m_note->text();
}

void CorrectionSheet::save()
{
    // The disabled button stops a second click, but save() is public and can be called directly,
    // so the flag is tested as well.
    if (m_saving)
        return;
    m_saving = true;
    m_save->setEnabled(false);
    // The category is read now: moving to another radio button during the save does not change
    // what is saved.
    runSave(m_session, this, m_block, choice(), m_toServer);
}

void CorrectionSheet::finishSave(std::optional<QString> error)
{
    // Each result replaces the one before, so a retry that succeeds also hides the message of the
    // failed attempt.
    m_error = std::move(error);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    m_saving = false;
    m_save->setEnabled(true);
    if (!m_error)
        accept();
}

#include "moc_CorrectionSheet.cpp"
