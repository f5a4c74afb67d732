/*
 * Keeps one modal sheet in step with the flow that the connections store holds. The presenter
 * decides whether a sheet exists at all, and the sheet decides which step view it holds; both
 * listen to the same signal and read the step from the store, so no step is passed between them.
 * Control goes back the other way when the user closes the sheet: `reject` clears the store's
 * step. Old views and old sheets are deleted later, since the change that ends them may come from
 * their own buttons.
 */
#include "connections/views/ConnectFlowSheet.h"

#include "connections/ConnectionsStore.h"
#include "connections/views/FlowStepViews.h"
#include "members/MembersStore.h"
#include "ui/Buttons.h"
#include "ui/Theming.h"

#include <QEvent>
#include <QVBoxLayout>

ConnectFlowSheet::ConnectFlowSheet(AccountStore &account, ConnectionsStore &connections, MembersStore *members,
                                   QWidget *parent)
    : Sheet(parent)
    , m_account(account)
    , m_connections(connections)
    , m_members(members)
{
    setObjectName(QStringLiteral("connectFlowSheet"));
    setWindowTitle(QStringLiteral("Mirelo"));
    setWindowModality(Qt::WindowModal);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    frame->setSizeConstraint(QLayout::SetMinimumSize);
    connect(&connections, &ConnectionsStore::flowChanged, this, &ConnectFlowSheet::followFlow);
    followTheme(this);
    // The presenter creates the sheet while flowChanged is being delivered, and a connection made
    // during a delivery does not take part in it. Without this call the first step would have no
    // view.
    followFlow();
}

// Branches that do not match the step's type are discarded at compile time, so `shown.provider`
// has to exist only on the types that use it. A new step type without a branch still compiles and
// gives no view. The view comes back without a parent; the caller places it.
FlowStepView *ConnectFlowSheet::viewFor(AccountStore &account, ConnectionsStore &connections, MembersStore *members,
                                        const FlowStep &step)
{
    return std::visit(
        [&](const auto &shown) -> FlowStepView * {
            using T = std::decay_t<decltype(shown)>;
            if constexpr (std::is_same_v<T, FlowSteps::Explain>)
                return new ExplainConnectStep(account, connections, shown.provider);
            else if constexpr (std::is_same_v<T, FlowSteps::AddWork>)
                return new AddWorkConnectionStep(account, connections, shown.provider);
            else if constexpr (std::is_same_v<T, FlowSteps::NotConnected>)
                return new NotConnectedStep(account, connections, members, shown.provider);
            else if constexpr (std::is_same_v<T, FlowSteps::LinkPrompt>)
                return new LinkPromptStep(account, connections, shown.provider);
            else if constexpr (std::is_same_v<T, FlowSteps::Waiting>)
                return new WaitingStep(account, connections, shown);
            else if constexpr (std::is_same_v<T, FlowSteps::Outcome>)
                return new OutcomeStep(account, connections, shown.outcome);
            else
                return nullptr;
        },
        step);
}

void ConnectFlowSheet::followFlow()
{
    const std::optional<FlowStep> &step = m_connections.flow();
    // An equal step keeps its view, and with it the focus and whatever state the view holds.
    if (step == m_shown)
        return;
    m_shown = step;
    if (m_view) {
        layout()->removeWidget(m_view);
        m_view->hide();
        // The click that moved the flow may still be running inside this view, so it cannot be
        // deleted here. Removed and hidden, it no longer counts in the sheet's size meanwhile.
        m_view->deleteLater();
        m_view = nullptr;
    }
    // Set before the two early returns, so a sheet left without a view can still be closed with
    // Escape.
    setEscapeRejects(true);
    if (!step)
        return;
    m_view = viewFor(m_account, m_connections, m_members, *step);
    if (!m_view)
        return;
    setEscapeRejects(false);
    layout()->addWidget(m_view);
    // Shown before it is measured, because a layout leaves hidden widgets out of its size.
    m_view->show();
    fitStep();
    if (StyledButton *button = m_view->defaultButton())
        button->setFocus(Qt::OtherFocusReason);
}

StyledButton *ConnectFlowSheet::defaultButton() const
{
    return m_view ? m_view->defaultButton() : nullptr;
}

StyledButton *ConnectFlowSheet::cancelButton() const
{
    return m_view ? m_view->cancelButton() : nullptr;
}

void ConnectFlowSheet::fitStep()
{
    if (!m_view)
        return;
    // Each step has its own width; the sheet takes it, and the height of its wrapped lines at it.
    const int width = m_view->stepWidth();
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->sizeHint().height();
    setFixedWidth(width);
    // The minimum is lowered before the resize: going from a step 500 high to one 300 high, the
    // old minimum would hold the sheet at 500.
    setMinimumHeight(height);
    if (this->height() != height)
        resize(width, height);
}

bool ConnectFlowSheet::event(QEvent *event)
{
    const bool handled = Sheet::event(event);
    // Text that changed (an error line, the expired step) may take more lines: the sheet grows with it.
    if (event->type() == QEvent::LayoutRequest)
        fitStep();
    return handled;
}

void ConnectFlowSheet::reject()
{
    // The step is cleared before the dialog finishes, so a listener to its finished signal already
    // finds the flow ended.
    m_connections.setFlow(std::nullopt);
    done(QDialog::Rejected);
}

// The window is the parent and deletes the presenter with itself, which is why a plain pointer to
// it can be kept.
ConnectFlowPresenter::ConnectFlowPresenter(AccountStore &account, ConnectionsStore &connections, QWidget *window,
                                           MembersStore *members)
    : QObject(window)
    , m_account(account)
    , m_connections(connections)
    , m_members(members)
    , m_window(window)
{
    connect(&connections, &ConnectionsStore::flowChanged, this, &ConnectFlowPresenter::followFlow);
    // Connected after the application's own answer to the same signal, which raises the window.
    connect(&connections, &ConnectionsStore::activationRequested, this, &ConnectFlowPresenter::raiseSheet,
            Qt::QueuedConnection);
    followFlow();
}

void ConnectFlowPresenter::raiseSheet()
{
    // The call is queued, so the sheet may have closed since the signal.
    if (m_sheet) {
        m_sheet->raise();
        m_sheet->activateWindow();
    }
}

void ConnectFlowPresenter::followFlow()
{
    const std::optional<FlowStep> &step = m_connections.flow();
    // A tracking step counts as no sheet. A change between two steps that have views matches
    // neither branch below: the open sheet stays and swaps its view itself.
    const bool shown = step && !std::holds_alternative<FlowSteps::Track>(*step);
    if (shown && !m_sheet) {
        m_sheet = new ConnectFlowSheet(m_account, m_connections, m_members, m_window);
        m_sheet->open();
    } else if (!shown && m_sheet) {
        ConnectFlowSheet *sheet = m_sheet;
        // Forgotten first, so code that runs while the dialog finishes no longer finds it. It is
        // closed with `done`, not `reject`, which would clear the store's step and so lose a
        // tracking step that has just arrived.
        m_sheet = nullptr;
        sheet->done(QDialog::Accepted);
        sheet->deleteLater();
    }
}

#include "moc_ConnectFlowSheet.cpp"
