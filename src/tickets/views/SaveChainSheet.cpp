/*
 * Asks for a name and saves the chain's slots under it through TicketWorkflow. One method,
 * refresh, derives the message, the button's caption and whether it is enabled; it runs at the end
 * of the constructor, on each change of the text and when the workflow's saved chains change. A
 * successful save writes the new id back to the chain and accepts the dialog, while a refused one
 * leaves the sheet open as it was.
 */
#include "tickets/views/SaveChainSheet.h"

#include "tickets/views/ChainTexts.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

using Colors = ChromeColors<QColor>;

} // namespace

// The chain is held through a QPointer, so refresh and save can notice that it was destroyed while
// the sheet was open. The workflow is a plain reference and must outlive the sheet.
SaveChainSheet::SaveChainSheet(TicketWorkflow &workflow, TicketChain &chain, QWidget *parent)
    : Sheet(parent)
    , m_workflow(workflow)
    , m_chain(&chain)
{
    setObjectName(QStringLiteral("saveChainSheet"));
    setModal(true);
    setWindowTitle(QStringLiteral("Save Chain"));
    followTheme(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 20, 22, 18);
    // Ties the dialog to its layout's size hint, so the sheet grows and shrinks as the message
    // line appears and goes.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto *content = new QWidget(this);
    // The outer margins take 22 points on each side, so 480 - 44 = 436 points of content make the
    // sheet 480 wide.
    content->setFixedWidth(480 - 44);
    outer->addWidget(content);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    stack->addWidget(chainText(QStringLiteral("Save Chain"), MireloFont::semibold15(), &Colors::ink, false, content));

    auto *nameGroup = new QVBoxLayout;
    nameGroup->setSpacing(6);
    nameGroup->addWidget(chainText(QStringLiteral("Name"), MireloFont::regular12(), &Colors::ink2, false, content));
    m_name = new QLineEdit(content);
    m_name->setObjectName(QStringLiteral("chainName"));
    m_name->setPlaceholderText(QStringLiteral("Prepare and run"));
    m_name->setAccessibleName(QStringLiteral("Name of the chain"));
    m_name->setFont(MireloFont::regular13());
    nameGroup->addWidget(m_name);
    m_message = chainText(QString(), MireloFont::regular12(), &Colors::danger, true, content);
    m_message->setObjectName(QStringLiteral("chainNameMessage"));
    nameGroup->addWidget(m_message);
    stack->addLayout(nameGroup);

    auto *stepsGroup = new QVBoxLayout;
    stepsGroup->setSpacing(6);
    stepsGroup->addWidget(chainText(QStringLiteral("Steps"), MireloFont::regular12(), &Colors::ink2, false, content));
    auto *preview = chainText(ChainTexts::numberedSteps(chain.steps()), MireloFont::ui(12.5, QFont::Medium), &Colors::ink, true,
                              content);
    preview->setObjectName(QStringLiteral("chainStepsPreview"));
    stepsGroup->addWidget(new PanelBox(QMargins(10, 10, 10, 10), preview, content));
    stack->addLayout(stepsGroup);
    stack->addWidget(chainText(QStringLiteral("Mirelo keeps saved chains on this computer. Every ticket can load them from the "
                                              "Chains menu."),
                               MireloFont::regular12(), &Colors::muted, true, content));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new StyledButton(QStringLiteral("Cancel"), ButtonKind::secondary, 28, content);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    m_save = new StyledButton(QStringLiteral("Save"), ButtonKind::primary, 28, content);
    m_save->setObjectName(QStringLiteral("saveChain"));
    connect(m_save, &QAbstractButton::clicked, this, &SaveChainSheet::save);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);
    setKeyButtons(m_save, cancel);

    connect(m_name, &QLineEdit::textChanged, this, &SaveChainSheet::refresh);
    connect(&workflow, &TicketWorkflow::savedChainsChanged, this, &SaveChainSheet::refresh);
    m_name->setFocus();
    // No signal has fired yet, so the first state of the message and the button is set by a direct
    // call.
    refresh();
}

// isVisible is also false while the sheet itself is not shown, so the result is empty then,
// whatever the label holds.
QString SaveChainSheet::message() const
{
    return m_message->isVisible() ? m_message->text() : QString();
}

void SaveChainSheet::refresh()
{
    // The lookup is skipped for an invalid name. The length test counts trimmed text: 58
    // characters with four spaces around them count as 58 and give no message, while 61 give the
    // hint about 60.
    const std::optional<QString> valid = SavedChain::validName(m_name->text());
    const std::optional<SavedChain> existing = valid ? m_workflow.savedChainNamed(*valid) : std::nullopt;
    QString message;
    if (existing)
        message = QStringLiteral("A saved chain has this name. Save replaces its steps.");
    else if (m_name->text().trimmed().size() > 60)
        message = QStringLiteral("Use %1 characters at most.").arg(60);
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    m_save->setText(existing ? QStringLiteral("Replace") : QStringLiteral("Save"));
    m_save->updateGeometry();
    // The sheet has a fixed size: it follows the button's new width at once.
    if (layout())
        layout()->activate();
    // Needs a valid name, a chain that still exists and at least one step in it.
    m_save->setEnabled(valid && m_chain && !m_chain->steps().isEmpty());
}

// Being public, this can be called without the button, so it repeats the checks on the chain and
// the name.
void SaveChainSheet::save()
{
    if (!m_chain || !SavedChain::validName(m_name->text()))
        return;
    const std::optional<SavedChain> saved = m_workflow.saveChain(m_name->text(), m_chain->chainSlots());
    if (!saved)
        return;
    // Set before accept, so whoever reacts to the accepted dialog already finds the id on the
    // chain.
    m_chain->setSavedID(saved->id);
    accept();
}

#include "moc_SaveChainSheet.cpp"
