// The sheet in which a reviewer replaces a block's category with their own. It only chooses and
// waits: keeping the correction, on the server or in the open review, is the session's.
#pragma once

#include "review/ReviewSession.h"
#include "ui/Sheet.h"

#include <QPointer>

class AccountStore;
class QButtonGroup;
class QLabel;
class StyledButton;

class CorrectionSheet : public Sheet
{
    Q_OBJECT
public:
    // `toServer`: a signed-in account was there when the sheet was made, so a block the server
    // analysed is corrected there.
    CorrectionSheet(ReviewSession *session, Block block, bool toServer, ChangeCategory choice,
                    QWidget *parent = nullptr);

    // The review's correction of the block, else the classifier's category, else business behavior.
    static ChangeCategory initialChoice(const Review &review, const Block &block);
    // Presents the sheet over `window` whenever the session's `correcting` holds a block, and clears
    // it when the sheet closes.
    static void follow(ReviewSession *session, AccountStore *account, QWidget *window);

    ChangeCategory choice() const;
    void setChoice(ChangeCategory category);
    bool saving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }
    QString noteText() const;
    StyledButton *saveButton() const { return m_save; }

    // Starts a save unless one is under way.
    void save();

private:
    friend QCoro::Task<> runSave(QPointer<ReviewSession>, QPointer<CorrectionSheet>, Block, ChangeCategory, bool);
    void finishSave(std::optional<QString> error);

    QPointer<ReviewSession> m_session;
    Block m_block;
    bool m_toServer;
    QButtonGroup *m_choices;
    QLabel *m_note;
    QLabel *m_errorLabel;
    StyledButton *m_cancel;
    StyledButton *m_save;
    bool m_saving = false;
    std::optional<QString> m_error;
};
