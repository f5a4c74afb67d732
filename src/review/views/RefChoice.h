// The reference picker of the folder page: a compact control that shows the chosen reference and
// its short commit, and a popover that searches the repository's branches, remote branches and tags
// or takes a pasted commit. Both only read the references the page collected; they run no git.
#pragma once

#include "git/LocalRepository.h"
#include "review/FolderReview.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>

class ChoiceSearch;
class QLabel;

// The button of the picker: the selection in mono, or "Choose…", and the up-down chevron.
class RefButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit RefButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class RefChoice : public QWidget
{
    Q_OBJECT
public:
    explicit RefChoice(const QString &title, QWidget *parent = nullptr);

    void setRefs(QList<GitRef> refs) { m_refs = std::move(refs); }
    void setHidden(QSet<QString> hidden) { m_hidden = std::move(hidden); }
    void setSelection(const QString &selection);
    void setShortSHA(const std::optional<QString> &sha);
    const QString &selection() const { return m_selection; }

    RefButton *button() const { return m_button; }
    QLabel *shaLabel() const { return m_sha; }
    // The open popover's content, or none.
    ChoiceSearch *openSearch() const;
    // What the open popover lists, in its order; empty while none is open.
    QList<RefOption> options() const;
    void open();

Q_SIGNALS:
    // A pick; closing the popover without one changes nothing.
    void picked(const QString &value);

private:
    QString m_title;
    QList<GitRef> m_refs;
    QSet<QString> m_hidden;
    QString m_selection;
    RefButton *m_button;
    QLabel *m_sha;
    QPointer<QFrame> m_popover;
    // The open popover's entries, which its rows' ids index.
    std::shared_ptr<QList<RefOption>> m_options;
};
