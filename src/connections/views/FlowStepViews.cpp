// The connect steps, as they read on Linux: the provider's page opens in the user's browser through
// the same opener as Mirelo's own sign-in, and the flow ends when the provider sends the browser back
// to the mirelo:// address or when the user cancels here. There is no sign-in window to show again, so
// the waiting step offers to open the page once more instead.
#include "connections/views/FlowStepViews.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionTitle.h"
#include "connections/ConnectionsStore.h"
#include "connections/FlowOutcomeTexts.h"
#include "connections/ProviderCopy.h"
#include "connections/views/ConnectionWidgets.h"
#include "members/MembersStore.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Sheet.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;
namespace W = ConnectionWidgets;

namespace {

// The limit counts characters as the user sees them, not QChar units: limitLabel walks grapheme
// boundaries, so a label of 32 emoji passes although its size() is larger.
constexpr int labelLimit = 32;

QString nameOf(v1::Provider provider)
{
    return ConnectionLabels::provider(provider);
}

// A row of buttons pushed to the trailing end.
QHBoxLayout *buttonRow(int spacing = 8)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addStretch(1);
    return row;
}

// Keeps the step's start button and spinner in line with the store's running start.
void followStart(const ConnectionsStore &connections, StyledButton *button, BusySpinner *spinner)
{
    // Either pointer may be null and is then skipped. The state is read from the store, not passed
    // in, so calling this at any moment gives the right result. Each step that uses it calls it
    // once at the end of its constructor, because startingChanged reports only later changes.
    if (button)
        button->setEnabled(!connections.starting());
    if (spinner)
        spinner->setVisible(connections.starting());
}

// A member's initials on a disc in the selection colour, beside their name.
class InitialsDisc : public QWidget
{
public:
    InitialsDisc(const QString &name, int size)
        : m_letters(MemberRules::initials(name))
    {
        setFixedSize(size, size);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colours are read at each paint and not kept, so a repaint is enough to show another
        // theme.
        const ChromeColors<QColor> &chrome = currentChrome();
        painter.setPen(Qt::NoPen);
        painter.setBrush(chrome.selection);
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(chrome.ink);
        // The letters scale with the disc: at the size of 22 used in the list of administrators
        // they are set at 0.4 × 22 = 8.8.
        painter.setFont(MireloFont::ui(0.4 * height(), QFont::DemiBold));
        painter.drawText(rect(), Qt::AlignCenter, m_letters);
    }

private:
    QString m_letters;
};

} // namespace

// The common ground of the steps: a sheet page of fixed width whose height follows one top-aligned
// column. The padding lies inside the width, so a step of 480 with margins of 22 has 436 left for
// its content. Subclasses fill column() and then name their key buttons; the error line is there
// only if they call addErrorLine.
FlowStepView::FlowStepView(ConnectionsStore &connections, int width, const QMargins &padding, int spacing,
                           QWidget *parent)
    : QWidget(parent)
    , m_connections(connections)
    , m_column(new QVBoxLayout(this))
    , m_width(width)
{
    setFixedWidth(width);
    m_column->setContentsMargins(padding);
    m_column->setSpacing(spacing);
    m_column->setAlignment(Qt::AlignTop);
    followTheme(this);
}

// Only records the two buttons and connects nothing. Null means that the step has no such button
// at the moment. A step that replaces its buttons has to call this again with the new ones, as
// WaitingStep and OutcomeStep do in rebuild.
void FlowStepView::setKeyButtons(StyledButton *defaultButton, StyledButton *cancelButton)
{
    m_default = defaultButton;
    m_cancel = cancelButton;
}

// Appends the line at the current end of the column, so the place of the call decides where
// failures appear. followMessage writes to m_error without a check and must not run before this.
// Its first call here picks up an error that the store already holds when the step opens.
void FlowStepView::addErrorLine()
{
    m_error = W::text(QString(), 12, &ChromeColors<QColor>::danger);
    m_error->setObjectName(QStringLiteral("flowError"));
    m_column->addWidget(m_error);
    connect(&m_connections, &ConnectionsStore::messageChanged, this, &FlowStepView::followMessage);
    followMessage();
}

void FlowStepView::followMessage()
{
    // A notice is the pages' business; the sheet shows only what went wrong.
    const std::optional<ConnectionsStore::Message> &message = m_connections.message();
    const bool shown = message && message->isError;
    // With no message, or with one that is not an error, the text is emptied as well as hidden, so
    // nothing of an earlier failure stays in the label.
    m_error->setText(shown ? message->text : QString());
    m_error->setVisible(shown);
}

void FlowStepView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A QWidget subclass with its own paintEvent has to draw its own background, so the whole
    // rectangle is filled here, under the child widgets.
    painter.fillRect(rect(), currentChrome().surface);
}

// Builds the page from the provider's copy: what it is, what Mirelo reads, what it never does, and
// the notes. The content is fixed at construction; afterwards only the start button, the spinner
// and the error line change. The step never closes itself: both buttons only tell the store, which
// owns the flow.
ExplainConnectStep::ExplainConnectStep(AccountStore &account, ConnectionsStore &connections, v1::Provider provider,
                                       QWidget *parent)
    : FlowStepView(connections, 480, QMargins(22, 22, 22, 22), 10, parent)
    , m_provider(provider)
{
    setObjectName(QStringLiteral("explainConnect"));
    const QString name = nameOf(provider);
    const ProviderCopy copy = providerCopy(provider);
    QVBoxLayout *col = column();
    // The two-argument form of arg() replaces both places in one pass, so a workspace whose name
    // itself contains "%1" or "%2" is shown as it is.
    col->addWidget(W::title(QStringLiteral("Connect %1 to %2").arg(name, W::workspaceName(account, QStringLiteral("this workspace"))), 15));
    col->addWidget(W::text(copy.model, 13, &ChromeColors<QColor>::ink2));
    col->addWidget(new SectionLabel(QStringLiteral("Mirelo can read")));
    for (const auto &[permission, meaning] : copy.permissions) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        // Scope names are set in the monospaced font, plain-word permissions in semibold. The
        // fixed width lines the meanings up in a second column: of the 436 inside the margins, 120
        // and the spacing of 10 leave 306 for the wrapped meaning.
        auto *nameLabel = copy.scopes ? new ThemedLabel(permission, MireloFont::mono(12), &ChromeColors<QColor>::ink, true)
                                      : W::text(permission, 12.5, &ChromeColors<QColor>::ink, true, QFont::DemiBold);
        nameLabel->setFixedWidth(120);
        row->addWidget(nameLabel, 0, Qt::AlignTop);
        row->addWidget(W::text(meaning, 13), 1, Qt::AlignTop);
        col->addLayout(row);
    }
    col->addWidget(new SectionLabel(QStringLiteral("Mirelo never")));
    for (const QString &never : copy.never)
        col->addWidget(W::text(QStringLiteral("— ") + never, 13));
    for (const QString &note : copy.notes)
        col->addWidget(W::text(note, 12, &ChromeColors<QColor>::muted));

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addWidget(W::text(QStringLiteral("%1 opens in your browser.").arg(name), 12, &ChromeColors<QColor>::muted, false));
    footer->addStretch(1);
    auto *cancel = new StyledButton(QStringLiteral("Cancel"), ButtonKind::secondary);
    m_spinner = new BusySpinner;
    m_continue = new StyledButton(QStringLiteral("Continue at %1").arg(name), ButtonKind::primary);
    footer->addWidget(cancel);
    footer->addWidget(m_spinner);
    footer->addWidget(m_continue);
    col->addLayout(footer);
    addErrorLine();
    setKeyButtons(m_continue, cancel);

    connect(cancel, &QAbstractButton::clicked, &connections, &ConnectionsStore::cancelFlow);
    connect(m_continue, &QAbstractButton::clicked, this, [this] {
        // The button is disabled during a start, and the handler checks the store as well, so a
        // second start is refused even if the button has not followed yet. Unlike
        // AddWorkConnectionStep, this step has no field from which to pass a label.
        if (!m_connections.starting())
            m_connections.connectProvider(m_provider, QString(), QString());
    });
    connect(&connections, &ConnectionsStore::startingChanged, this, &ExplainConnectStep::followStarting);
    followStarting();
}

bool ExplainConnectStep::spinnerShown() const
{
    // isHidden() tells whether the spinner itself was hidden. isVisible() would also be false
    // while the step or its window is not on screen, whatever the spinner's own state.
    return !m_spinner->isHidden();
}

void ExplainConnectStep::followStarting()
{
    followStart(m_connections, m_continue, m_spinner);
}

// Asks for an optional label and starts the connection. A knowledge source also explains here what
// is read and never done, as ExplainConnectStep does for its providers, and gets the wider sheet
// for it: 480 instead of 440, or 436 instead of 396 inside the margins.
AddWorkConnectionStep::AddWorkConnectionStep(AccountStore &account, ConnectionsStore &connections,
                                             v1::Provider provider, QWidget *parent)
    : FlowStepView(connections, ConnectionLabels::isKnowledgeSource(provider) ? 480 : 440, QMargins(22, 20, 22, 18), 12,
                   parent)
    , m_provider(provider)
{
    setObjectName(QStringLiteral("addWorkConnection"));
    const QString name = nameOf(provider);
    const QString workspace = W::workspaceName(account, QStringLiteral("this workspace"));
    const QString noun = choiceNoun(provider);
    const ProviderCopy copy = providerCopy(provider);
    QVBoxLayout *col = column();

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(providerMark(provider, 20));
    header->addWidget(W::title(QStringLiteral("Add a %1 connection").arg(name), 14), 1);
    col->addLayout(header);
    col->addWidget(W::text(QStringLiteral("%1 opens in your browser. Choose the %2 %3 to connect, then return to Mirelo.")
                               .arg(FlowRules::vendorName(provider), name, noun),
                           13, &ChromeColors<QColor>::ink2));
    if (ConnectionLabels::isKnowledgeSource(provider)) {
        col->addWidget(W::text(QStringLiteral("This connection is for %1.").arg(workspace), 12.5, &ChromeColors<QColor>::ink,
                               true, QFont::DemiBold));
        col->addWidget(W::text(copy.model, 13, &ChromeColors<QColor>::ink2));
        col->addWidget(new SectionLabel(QStringLiteral("Mirelo can read")));
        // Permission and meaning share one wrapped text here, without the two columns of
        // ExplainConnectStep.
        for (const auto &[permission, meaning] : copy.permissions)
            col->addWidget(W::text(permission + QStringLiteral(": ") + meaning, 13));
        col->addWidget(new SectionLabel(QStringLiteral("Mirelo never")));
        for (const QString &never : copy.never)
            col->addWidget(W::text(QStringLiteral("— ") + never, 13));
        for (const QString &note : copy.notes)
            col->addWidget(W::text(note, 12, &ChromeColors<QColor>::muted));
    }

    auto *labelSection = new QVBoxLayout;
    labelSection->setSpacing(6);
    labelSection->addWidget(new SectionLabel(QStringLiteral("Label")));
    m_field = new SheetField(QStringLiteral("For example, Northwind Mobile"));
    m_field->edit()->setAccessibleName(QStringLiteral("Label"));
    labelSection->addWidget(m_field);
    labelSection->addWidget(W::text(QStringLiteral("Optional. Without a label, the sidebar shows the %1 name. You can "
                                                   "change it later.")
                                        .arg(noun),
                                    12, &ChromeColors<QColor>::muted));
    col->addLayout(labelSection);
    // The failure stands right under the field it makes invalid.
    addErrorLine();
    // A widget sits in one layout at a time, and addErrorLine has just put the line at the end of
    // the column. removeWidget takes it out of that layout without deleting it, so it can join the
    // label section. This has to follow addErrorLine, which creates the line.
    col->removeWidget(errorLine());
    labelSection->addWidget(errorLine());
    col->addWidget(new NoteBox(QStringLiteral("If you choose a %1 that %2 already connected, Mirelo tells you and adds "
                                              "nothing.")
                                   .arg(noun, workspace)));

    auto *buttons = buttonRow();
    buttons->setContentsMargins(0, 4, 0, 0);
    m_spinner = new BusySpinner;
    auto *cancel = new StyledButton(QStringLiteral("Cancel"), ButtonKind::secondary);
    m_continue = new StyledButton(QStringLiteral("Continue at %1").arg(FlowRules::vendorName(provider)), ButtonKind::primary);
    buttons->addWidget(m_spinner);
    buttons->addWidget(cancel);
    buttons->addWidget(m_continue);
    col->addLayout(buttons);
    setKeyButtons(m_continue, cancel);

    // textEdited reports the user's edits and not setText, so the correction does not call this
    // again. The comparison matters too: setText moves the cursor to the end and clears the undo
    // history, which would disturb every edit in the middle of a label if it ran for labels within
    // the limit.
    connect(m_field->edit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString limited = limitLabel(text);
        if (limited != text)
            m_field->edit()->setText(limited);
    });
    // Return in the field and a click on the button take the same path, so the check for a running
    // start in submit covers both.
    connect(m_field->edit(), &QLineEdit::returnPressed, this, &AddWorkConnectionStep::submit);
    connect(cancel, &QAbstractButton::clicked, &connections, &ConnectionsStore::cancelFlow);
    connect(m_continue, &QAbstractButton::clicked, this, &AddWorkConnectionStep::submit);
    connect(&connections, &ConnectionsStore::startingChanged, this, &AddWorkConnectionStep::followStarting);
    connect(&connections, &ConnectionsStore::messageChanged, this, &AddWorkConnectionStep::followMessage);
    // Both states are read once here, because the signals connected above tell only of later
    // changes: the step may open while a start runs or while an error stands.
    followStarting();
    followMessage();
}

QLineEdit *AddWorkConnectionStep::labelField() const
{
    return m_field->edit();
}

void AddWorkConnectionStep::submit()
{
    if (m_connections.starting())
        return;
    // The label is trimmed on sending and not during typing, where it would swallow the space
    // between two words as it is typed. Trimming only shortens, so the limit kept by the field
    // still holds. An empty result is allowed, since the label is optional.
    m_connections.connectProvider(m_provider, trimLabel(m_field->edit()->text()), QString());
}

// Returns the label unchanged if it fits, which lets the caller compare the two to see whether
// anything was cut. Otherwise it cuts at a grapheme boundary, so an emoji or a letter with a
// combining accent is never split.
QString AddWorkConnectionStep::limitLabel(const QString &label)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, label);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        // The finder starts at 0 and each step ends one grapheme, so at the 32nd its position is
        // the length in QChars to keep. For 33 plain letters that is 32, and the last letter is
        // dropped; for exactly 32, left() gives the whole label back. Twenty letters with a
        // combining accent each are 40 QChars but count as 20 and pass.
        if (++count == labelLimit)
            return label.left(graphemes.position());
    }
    return label;
}

QString AddWorkConnectionStep::trimLabel(const QString &label)
{
    // Horizontal space only: a line break typed into the label is the user's and is sent as it is.
    const auto horizontal = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    // The scan stops at the first character that is not horizontal space, from either end. In
    // "\tNorthwind \n" the tab goes, but the line break at the end also protects the space before
    // it. For a label of spaces alone, start runs up to end, the second loop does not run and the
    // result is empty.
    qsizetype start = 0;
    qsizetype end = label.size();
    while (start < end && horizontal(label.at(start)))
        ++start;
    while (end > start && horizontal(label.at(end - 1)))
        --end;
    return label.mid(start, end - start);
}

void AddWorkConnectionStep::showEvent(QShowEvent *event)
{
    FlowStepView::showEvent(event);
    // Done at each showing, so the user can type a label at once whenever the step appears.
    m_field->edit()->setFocus(Qt::OtherFocusReason);
}

void AddWorkConnectionStep::followStarting()
{
    followStart(m_connections, m_continue, m_spinner);
    // submit has already read the label when the start begins, so an edit made meanwhile would not
    // reach it. The field is locked until the start ends and opens again for another attempt.
    m_field->edit()->setEnabled(!m_connections.starting());
}

void AddWorkConnectionStep::followMessage()
{
    const std::optional<ConnectionsStore::Message> &message = m_connections.message();
    // This touches only the field's mark, not the text of the error line. A notice leaves the
    // field valid.
    m_field->setInvalid(message && message->isError);
}

// Shows one of two faces, waiting or expired, and switches between them by time. m_status and
// m_actions are fixed containers that rebuild empties and fills again; the error line is added
// once below them and so outlives each rebuild.
WaitingStep::WaitingStep(AccountStore &account, ConnectionsStore &connections, FlowSteps::Waiting step, QWidget *parent)
    : FlowStepView(connections, 440, QMargins(22, 22, 22, 22), 10, parent)
    , m_account(account)
    , m_step(std::move(step))
    , m_status(new QVBoxLayout)
    , m_actions(new QWidget)
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("waitingForProvider"));
    m_status->setContentsMargins(0, 0, 0, 0);
    m_status->setSpacing(10);
    column()->addLayout(m_status);
    column()->addWidget(m_actions);
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    addErrorLine();
    m_timer->setInterval(tickMilliseconds);
    connect(m_timer, &QTimer::timeout, this, &WaitingStep::tick);
    m_timer->start();
    connect(&connections, &ConnectionsStore::startingChanged, this, &WaitingStep::followStarting);
    // Set directly and not through tick, which does nothing when the state is unchanged, while the
    // first rebuild has to run in either case. The wait is measured from the step's own start
    // time, so a step made late for an old wait opens as expired. The texts in rebuild say 10
    // minutes in words and have to change together with patienceSeconds.
    m_expired = m_step.since.secsTo(m_account.now()) >= patienceSeconds;
    rebuild();
}

void WaitingStep::tick()
{
    // Expiry changes only what the step says: the flow goes on listening for the provider's return.
    const bool expired = m_step.since.secsTo(m_account.now()) >= patienceSeconds;
    // The content is replaced only when the state turns, not at every tick, so the buttons and the
    // spinner stay the same objects in between. The timer goes on after expiry, so the step also
    // turns back if the clock is set back.
    if (expired == m_expired)
        return;
    m_expired = expired;
    rebuild();
}

void WaitingStep::rebuild()
{
    W::clear(m_status);
    W::clear(m_actions->layout());
    // The pointers are reset together with the contents they pointed into. followStarting tests
    // m_tryAgain at each startingChanged, and only the expired face creates that button again.
    m_tryAgain = nullptr;
    m_openAgain = nullptr;
    const QString name = nameOf(m_step.provider);
    if (!m_expired) {
        auto *heading = new QHBoxLayout;
        heading->setSpacing(8);
        heading->addWidget(new BusySpinner);
        heading->addWidget(W::title(QStringLiteral("Waiting for %1").arg(name), 15), 1);
        m_status->addLayout(heading);
        m_status->addWidget(W::text(QStringLiteral("Finish the steps at %1 in your browser. This sheet closes when %1 "
                                                   "returns you to Mirelo.")
                                        .arg(name),
                                    13, &ChromeColors<QColor>::ink2));
        m_status->addWidget(W::text(QStringLiteral("If nothing returns within 10 minutes, Mirelo offers to try again."), 12,
                                    &ChromeColors<QColor>::muted));
    } else {
        m_status->addWidget(W::title(QStringLiteral("%1 did not return to Mirelo").arg(name), 15));
        m_status->addWidget(W::text(
            QStringLiteral("Mirelo waited 10 minutes and heard nothing from %1. Possible reasons:").arg(name), 13));
        m_status->addWidget(W::text(QStringLiteral("— The browser tab was closed"), 13));
        m_status->addWidget(W::text(QStringLiteral("— You left %1 before the last step").arg(name), 13));
    }

    // The cast relies on the constructor having given m_actions a QHBoxLayout. The layout object
    // is kept across rebuilds and only its contents are made anew, the stretch included.
    auto *row = static_cast<QHBoxLayout *>(m_actions->layout());
    row->setSpacing(8);
    row->addStretch(1);
    auto *cancel = new StyledButton(QStringLiteral("Cancel"), ButtonKind::secondary);
    row->addWidget(cancel);
    connect(cancel, &QAbstractButton::clicked, &m_connections, &ConnectionsStore::cancelFlow);
    if (m_expired) {
        m_tryAgain = new StyledButton(QStringLiteral("Try Again"), ButtonKind::primary);
        row->addWidget(m_tryAgain);
        connect(m_tryAgain, &QAbstractButton::clicked, this, [this] {
            if (!m_connections.starting())
                m_connections.retry(m_step.provider, m_step.link);
        });
        setKeyButtons(m_tryAgain, cancel);
    } else {
        // The page may have been closed in the browser: it opens once more at the same address.
        m_openAgain = new StyledButton(QStringLiteral("Open %1 Again").arg(name), ButtonKind::secondary);
        row->addWidget(m_openAgain);
        connect(m_openAgain, &QAbstractButton::clicked, this, [this] { m_connections.openAgain(m_step.url); });
        // While the step waits there is no default button: opening the page again is an offer, not
        // the expected next action. After expiry "Try Again" takes that role.
        setKeyButtons(nullptr, cancel);
    }
    // The new "Try Again" button starts out enabled, so it has to be matched with a start that may
    // already be running.
    followStarting();
}

void WaitingStep::followStarting()
{
    if (m_tryAgain)
        m_tryAgain->setEnabled(!m_connections.starting());
}

LinkPromptStep::LinkPromptStep(AccountStore &account, ConnectionsStore &connections, v1::Provider provider,
                               QWidget *parent)
    : FlowStepView(connections, 440, QMargins(22, 22, 22, 22), 10, parent)
{
    setObjectName(QStringLiteral("linkPrompt"));
    const QString name = nameOf(provider);
    const std::optional<v1::Connection> found = connections.connection(provider);
    const Account *signedIn = account.account();
    // Empty when nobody is signed in or the workspace has no name; sentence then begins with "This
    // workspace".
    const QString workspace = signedIn && signedIn->workspaceName ? *signedIn->workspaceName : QString();
    QVBoxLayout *col = column();
    col->addWidget(W::title(QStringLiteral("Link your %1 account").arg(name), 15));
    col->addWidget(W::text(sentence(provider, workspace, found ? QString::fromStdString(found->account()) : QString()), 13));
    // Only two nouns are needed here, because the text speaks of what the account can read.
    // sentence below draws a finer line: GitLab has "repositories" here and "private merge
    // requests" there.
    col->addWidget(W::text(QStringLiteral("Mirelo shows you only the %1 that this %2 account can read. It reads nothing "
                                          "else with it.")
                               .arg(int(provider) == v1::PROVIDER_LINEAR ? QStringLiteral("issues")
                                                                         : QStringLiteral("repositories"),
                                    name),
                           13, &ChromeColors<QColor>::ink2));
    col->addWidget(W::text(QStringLiteral("This is separate from how you sign in to Mirelo. Unlinking it does not sign you "
                                          "out."),
                           12, &ChromeColors<QColor>::muted));
    auto *row = buttonRow();
    auto *notNow = new StyledButton(QStringLiteral("Not Now"), ButtonKind::secondary);
    m_link = new StyledButton(QStringLiteral("Link at %1").arg(name), ButtonKind::primary);
    row->addWidget(notNow);
    row->addWidget(m_link);
    col->addLayout(row);
    addErrorLine();
    setKeyButtons(m_link, notNow);
    // "Not Now" declines the link for this provider and is not reported as a cancelled flow. The
    // captured reference names the store itself and not the constructor's parameter, so it stays
    // good after the constructor returns.
    connect(notNow, &QAbstractButton::clicked, this, [&connections, provider] { connections.declineLink(provider); });
    connect(m_link, &QAbstractButton::clicked, this, [this, provider] {
        if (!m_connections.starting())
            m_connections.link(provider, QString());
    });
    connect(&connections, &ConnectionsStore::startingChanged, this, &LinkPromptStep::followStarting);
    followStarting();
}

// Builds the text from its arguments alone. For GitLab with the workspace "Northwind" and the
// account "mobile" it reads: "Northwind is connected to GitLab. To see its private merge requests,
// link the GitLab account that you use for mobile." Without an account the sentence ends after
// "use". A provider that has no case of its own gets pull requests.
QString LinkPromptStep::sentence(v1::Provider provider, const QString &workspace, const QString &account)
{
    const QString name = nameOf(provider);
    QString object;
    switch (int(provider)) {
    case v1::PROVIDER_GITLAB: object = QStringLiteral("private merge requests"); break;
    case v1::PROVIDER_LINEAR: object = QStringLiteral("issues"); break;
    default: object = QStringLiteral("private pull requests"); break;
    }
    return QStringLiteral("%1 is connected to %2. To see its %3, link the %2 account that you use%4.")
        .arg(workspace.isEmpty() ? QStringLiteral("This workspace") : workspace, name, object,
             account.isEmpty() ? QString() : QStringLiteral(" for ") + account);
}

void LinkPromptStep::followStarting()
{
    m_link->setEnabled(!m_connections.starting());
}

NotConnectedStep::NotConnectedStep(AccountStore &account, ConnectionsStore &connections, MembersStore *members,
                                   v1::Provider provider, QWidget *parent)
    : FlowStepView(connections, 420, QMargins(22, 22, 22, 22), 10, parent)
    , m_account(account)
    , m_members(members)
{
    setObjectName(QStringLiteral("notConnected"));
    QVBoxLayout *col = column();
    col->addWidget(W::title(QStringLiteral("%1 is not connected").arg(nameOf(provider)), 15));
    col->addWidget(W::text(QStringLiteral("Only an administrator or the owner of %1 can connect a provider.")
                               .arg(W::workspaceName(account, QStringLiteral("the workspace"))),
                           13));
    // Without a members store the whole section is left out and m_who is never set. showWho is
    // connected and called only inside this block, so it does not meet the missing layout.
    if (members) {
        col->addWidget(new SectionLabel(QStringLiteral("Who can connect it")));
        m_who = new QVBoxLayout;
        m_who->setContentsMargins(0, 0, 0, 0);
        m_who->setSpacing(6);
        col->addLayout(m_who);
        for (const auto changed : {&MembersStore::workspaceChanged, &MembersStore::loadingChanged, &MembersStore::errorChanged})
            connect(members, changed, this, &NotConnectedStep::showWho);
        // A switch of workspace can make the loaded members stale without any signal from the
        // members store, so the account is followed as well.
        connect(&account, &AccountStore::stateChanged, this, &NotConnectedStep::showWho);
        showWho();
    }
    col->addWidget(W::text(QStringLiteral("You can still review local folders from this computer."), 12,
                           &ChromeColors<QColor>::muted));
    auto *row = buttonRow();
    auto *ok = new StyledButton(QStringLiteral("OK"), ButtonKind::primary);
    row->addWidget(ok);
    col->addLayout(row);
    // One button in both roles: accepting and cancelling do the same here.
    setKeyButtons(ok, ok);
    connect(ok, &QAbstractButton::clicked, &connections, &ConnectionsStore::cancelFlow);
}

void NotConnectedStep::showEvent(QShowEvent *event)
{
    FlowStepView::showEvent(event);
    // The members of another workspace, or none yet: read the account's.
    if (m_members && stale() && !m_members->loading())
        m_members->load();
}

// Compares the workspace whose members are loaded with the account's; two missing ids count as
// equal. Nothing loaded while the account has a workspace is stale, as is a different id, but
// nothing loaded with no workspace is not. It uses m_members without a check, so callers test the
// pointer first.
bool NotConnectedStep::stale() const
{
    const std::optional<FullWorkspace> &loaded = m_members->workspace();
    return (loaded ? std::optional(loaded->id) : std::nullopt) != W::workspaceID(m_account);
}

// Draws the section anew from the stores' current state, so any of the connected signals may call
// it, in any order. Stale members are never listed: only the spinner or the error shows. When the
// right workspace is merely loading again, the spinner stands above the names already known.
void NotConnectedStep::showWho()
{
    if (!m_members)
        return;
    W::clear(m_who);
    m_listed.clear();
    m_tryAgain = nullptr;
    m_spinner = nullptr;
    const bool stale = this->stale();
    if (stale || m_members->loading()) {
        auto *status = new QHBoxLayout;
        status->setContentsMargins(0, 0, 0, 0);
        status->setSpacing(8);
        // Without a running load this block is entered only for stale members, so an error shows
        // only when there is no list to show. An error from reading the current workspace again
        // leaves its names standing without a message.
        if (m_members->error() && !m_members->loading()) {
            status->addWidget(W::text(*m_members->error(), 12, &ChromeColors<QColor>::danger), 1);
            m_tryAgain = new StyledButton(QStringLiteral("Try Again"), ButtonKind::secondary);
            // The handler holds the members pointer itself and tests it at the click, not when the
            // button is made.
            connect(m_tryAgain, &QAbstractButton::clicked, this, [members = m_members] {
                if (members)
                    members->load();
            });
            status->addWidget(m_tryAgain);
        } else {
            m_spinner = new BusySpinner;
            status->addWidget(m_spinner);
            status->addStretch(1);
        }
        m_who->addLayout(status);
    }
    if (stale)
        return;
    for (const FullWorkspace::Member &member : m_members->members()) {
        const WorkspaceRole role = MemberRules::roleOf(member.role);
        if (role != WorkspaceRole::owner && role != WorkspaceRole::admin)
            continue;
        const QString label = role == WorkspaceRole::owner ? QStringLiteral("Owner") : QStringLiteral("Administrator");
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new InitialsDisc(member.user.name, 22), 0, Qt::AlignVCenter);
        line->addWidget(W::text(member.user.name, 13, &ChromeColors<QColor>::ink, false), 0, Qt::AlignVCenter);
        line->addWidget(W::text(label, 12, &ChromeColors<QColor>::muted, false), 0, Qt::AlignVCenter);
        line->addStretch(1);
        m_who->addLayout(line);
        // m_listed repeats the visible lines as plain text, such as "name · Owner", in the same
        // order. It is cleared and filled together with the layout, so a change to what a line
        // shows belongs in both places.
        m_listed.append(member.user.name + QStringLiteral(" · ") + label);
    }
}

// Keeps its own copy of the outcome and draws everything from it; the stores add only the
// connection's name and the current workspace.
OutcomeStep::OutcomeStep(AccountStore &account, ConnectionsStore &connections, FlowOutcome outcome, QWidget *parent)
    : FlowStepView(connections, 460, QMargins(22, 20, 22, 18), 12, parent)
    , m_account(account)
    , m_outcome(std::move(outcome))
{
    setObjectName(QStringLiteral("flowOutcome"));
    // The new connection's name arrives with the store's refresh; a workspace switch changes the buttons.
    for (const auto changed : {&ConnectionsStore::workChanged, &ConnectionsStore::knowledgeChanged})
        connect(&connections, changed, this, &OutcomeStep::rebuild);
    connect(&account, &AccountStore::stateChanged, this, &OutcomeStep::rebuild);
    rebuild();
}

QString OutcomeStep::shownTitle() const
{
    return m_title ? m_title->text() : QString();
}

void OutcomeStep::rebuild()
{
    // The whole column is emptied, and an error line would go with it, so this step has none. The
    // key buttons and m_action are reset next, so that none of them still points to a button of
    // the previous build while the new one is made.
    W::clear(column());
    setKeyButtons(nullptr, nullptr);
    m_action = nullptr;
    QString connectionName = nameOf(m_outcome.provider);
    // The id may belong to either kind of connection, so both lists are searched. If neither has
    // it yet, the provider's name stands in; workChanged or knowledgeChanged then brings a rebuild
    // with the real title.
    std::optional<v1::Connection> found = m_connections.knowledgeConnection(m_outcome.connectionID);
    if (!found)
        found = m_connections.workConnection(m_outcome.connectionID);
    if (found)
        connectionName = connectionTitle(*found);

    QVBoxLayout *col = column();
    m_title = W::title(OutcomeTexts::title(m_outcome, connectionName), 14);
    m_title->setObjectName(QStringLiteral("outcomeTitle"));
    col->addWidget(m_title);
    if (OutcomeTexts::showsDetailRows(m_outcome)) {
        auto *rows = new QVBoxLayout;
        rows->setSpacing(5);
        const auto addRow = [rows](const QString &label, QWidget *value) {
            auto *row = new QHBoxLayout;
            row->setSpacing(12);
            auto *name = W::text(label, 13, &ChromeColors<QColor>::muted, false);
            // The fixed label width aligns the values. Of the 416 inside the margins, 118 and the
            // spacing of 12 leave 286 for the value.
            name->setFixedWidth(118);
            row->addWidget(name);
            row->addWidget(value, 1);
            rows->addLayout(row);
        };
        // The noun's wording decides the font: an account is set in monospace exactly when
        // choiceNoun gives "site". If that word changes there, it has to change here.
        const bool site = choiceNoun(m_outcome.provider) == QLatin1StringView("site");
        addRow(choiceNounTitle(m_outcome.provider),
               site ? new ThemedLabel(m_outcome.account, MireloFont::mono(12), &ChromeColors<QColor>::ink, true)
                    : W::text(m_outcome.account, 13));
        addRow(QStringLiteral("Connected as"), W::text(connectionName, 13));
        col->addLayout(rows);
    }
    for (const OutcomeParagraph &paragraph : OutcomeTexts::paragraphs(m_outcome))
        col->addWidget(paragraph.note ? W::text(paragraph.text, 12, &ChromeColors<QColor>::muted)
                                      : W::text(paragraph.text, 13, &ChromeColors<QColor>::ink2));

    // Which buttons are offered depends on whether the outcome belongs to the workspace now open,
    // which is why stateChanged leads to a rebuild.
    OutcomeButtons buttons =
        OutcomeTexts::buttons(m_outcome, OutcomeTexts::isCurrentWorkspace(m_outcome, W::workspaceID(m_account)));
    auto *row = buttonRow();
    row->setContentsMargins(0, 4, 0, 0);
    if (buttons.switchNote)
        row->addWidget(W::text(*buttons.switchNote, 12, &ChromeColors<QColor>::muted, false));
    // Close is the primary button only when it stands alone; beside an action it steps back and
    // serves as the cancel button.
    auto *close = new StyledButton(QStringLiteral("Close"),
                                   buttons.action == OutcomeAction::none ? ButtonKind::primary : ButtonKind::secondary);
    row->addWidget(close);
    // Closing is not a cancel: nothing is running any more, and the lists refreshed with the outcome.
    connect(close, &QAbstractButton::clicked, this, [this] { m_connections.setFlow(std::nullopt); });
    if (buttons.action == OutcomeAction::none) {
        setKeyButtons(close, close);
    } else {
        m_action = new StyledButton(buttons.actionTitle, ButtonKind::primary);
        row->addWidget(m_action);
        connect(m_action, &QAbstractButton::clicked, this, &OutcomeStep::act);
        setKeyButtons(m_action, close);
    }
    col->addLayout(row);
}

void OutcomeStep::act()
{
    // Worked out again at the click and not kept from rebuild, so the action fits the workspace
    // that is current now.
    const OutcomeButtons buttons =
        OutcomeTexts::buttons(m_outcome, OutcomeTexts::isCurrentWorkspace(m_outcome, W::workspaceID(m_account)));
    // The calls below change the flow, and this step may go away with it. The local copy keeps
    // their arguments independent of the step's own members.
    const FlowOutcome outcome = m_outcome;
    switch (buttons.action) {
    case OutcomeAction::chooseAnother:
        m_connections.beginAddConnection(outcome.provider);
        break;
    case OutcomeAction::linkAnotherAccount:
        // The connection's id goes along here, whereas LinkPromptStep starts its link without one.
        m_connections.link(outcome.provider, outcome.connectionID);
        break;
    case OutcomeAction::tryAgain:
    case OutcomeAction::tryAnotherAccount:
        // Both retries run alike. The flag is true only for an outcome of the kind "link", so a
        // failed link is tried again as a link and anything else as a connection.
        m_connections.retry(outcome.provider, outcome.kind == QLatin1StringView("link"));
        break;
    case OutcomeAction::track:
        // The track sheet takes the connect-flow sheet's place.
        m_connections.setFlow(FlowSteps::Track{});
        break;
    // No action button exists in this case, but the choice is made afresh at the click, so it can
    // still come out as none and then does nothing.
    case OutcomeAction::none:
        break;
    }
}

#include "moc_FlowStepViews.cpp"
