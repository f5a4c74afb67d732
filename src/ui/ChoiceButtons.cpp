/*
 * Gives chosen button classes an accessible interface whose press is a real click. A table maps
 * class names to roles; registering a class fills it, and a single factory looks classes up in it
 * when Qt asks for an interface.
 */
#include "ui/ChoiceButtons.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>

namespace {

class ChoiceButtonInterface : public QAccessibleWidget
{
public:
    ChoiceButtonInterface(QAbstractButton *button, QAccessible::Role role)
        : QAccessibleWidget(button, role)
    {
        // Objects connected to this signal are reported as controlled by the button.
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleWidget::text(kind);
        // An unnamed button is read by its text without the mnemonic marks: "&Files" becomes
        // "Files".
        if (kind == QAccessible::Name && text.isEmpty())
            text = button()->text().remove(u'&');
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        state.pressed = button()->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        if (!widget()->isEnabled())
            return QAccessibleWidget::actionNames();
        // Press is added ahead of the base's actions, and only while the button is enabled.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction() && widget()->isEnabled())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

QHash<QString, QAccessible::Role> &choiceClasses()
{
    static QHash<QString, QAccessible::Role> classes;
    return classes;
}

QAccessibleInterface *choiceButtonAccessible(const QString &className, QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    const auto role = choiceClasses().constFind(className);
    // Null for a class that is not in the table leaves the object to Qt's own interface.
    if (!button || role == choiceClasses().cend())
        return nullptr;
    return new ChoiceButtonInterface(button, *role);
}

} // namespace

void pressChoiceButtonsOfClass(QLatin1StringView className, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(choiceButtonAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    // Runs for every button constructed, while the factory is installed once. Inserting the same
    // class again just overwrites its entry, so the last role given applies to all its buttons.
    choiceClasses().insert(QString(className), role);
}
