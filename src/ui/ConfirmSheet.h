// The one sheet with which a page confirms a consequential change. The sheet runs the change
// itself, shows its failure in place, and closes only when the change succeeded. Return
// activates Cancel, never the confirm button: a consequential change is never one keystroke away.
#pragma once

#include "core/Error.h"
#include "ui/Buttons.h"
#include "ui/Sheet.h"

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <optional>

class BoundedText;
class BusySpinner;

struct ConfirmRequest
{
    QString title;
    std::optional<QString> message;
    QStringList changes;
    QStringList stays;
    std::optional<QString> note;
    QString confirm;
    QString cancel = QStringLiteral("Cancel");
    bool destructive = false;
    bool confirmDisabled = false;
    int width = 460;
    // An extra view the page puts between the note and the buttons; the sheet takes it over.
    QWidget *content = nullptr;
    // The change; its failure's sentence shows in the sheet.
    std::function<QCoro::Task<std::expected<void, Error>>()> perform;
};

class ConfirmSheet : public Sheet
{
    Q_OBJECT
public:
    explicit ConfirmSheet(ConfirmRequest request, QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }
    StyledButton *confirmButton() const { return m_confirm; }
    bool spinnerShown() const;
    // The page's own condition for confirming, such as a typed confirmation, as it changes.
    void setConfirmDisabled(bool disabled);

public Q_SLOTS:
    // Escape and the window's close button: only while no change runs.
    void reject() override;

private:
    void startConfirm();
    QCoro::Task<> runPerform();
    void setBusy(bool busy);

    ConfirmRequest m_request;
    StyledButton *m_cancel;
    StyledButton *m_confirm;
    BusySpinner *m_spinner;
    BoundedText *m_errorText;
    bool m_busy = false;
    std::optional<QString> m_error;
};

// The small indeterminate progress indicator.
class BusySpinner : public QWidget
{
    Q_OBJECT
public:
    explicit BusySpinner(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class QVariantAnimation *m_turn;
};
