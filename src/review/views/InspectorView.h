// The side panel that explains one block's classification: its category, what the classifier
// returned, the visibility rule and where the answer came from, with the actions that change how
// the block shows. Everything is read from the session each time the panel is built.
#pragma once

#include "review/ReviewSession.h"

#include <QPointer>
#include <QWidget>

class AccountStore;
class StyledButton;

// True when server calls may be made for the user: a signed-in account.
bool signedIn(const AccountStore *account);

class InspectorView : public QWidget
{
    Q_OBJECT
public:
    // The correction sheet is asked for through the session's `correcting`.
    InspectorView(ReviewSession *session, AccountStore *account, QWidget *parent = nullptr);

    // Every text the panel shows now, in order, for reading it back.
    QStringList shownTexts() const;
    StyledButton *keepButton() const { return m_keep; }
    StyledButton *correctButton() const { return m_correct; }
    StyledButton *removeButton() const { return m_remove; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    QWidget *buildEmpty();
    QWidget *buildDetails(const Block &block);
    QWidget *buildActions(const Block &block);

    QPointer<ReviewSession> m_session;
    QPointer<AccountStore> m_account;
    QWidget *m_content = nullptr;
    StyledButton *m_keep = nullptr;
    StyledButton *m_correct = nullptr;
    StyledButton *m_remove = nullptr;
};
