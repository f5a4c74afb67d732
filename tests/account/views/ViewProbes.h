// Reading what a view shows, the way a person would: its visible texts in order and its buttons by title.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QWidget>

// The visible labels' texts and button titles under `view`, top to bottom in creation order.
inline QStringList shownTexts(const QWidget *view)
{
    QStringList texts;
    for (const QWidget *child : view->findChildren<QWidget *>()) {
        if (!child->isVisibleTo(view))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(child))
            texts.append(label->textFormat() == Qt::RichText ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                                             : label->text());
        else if (const auto *button = qobject_cast<const QAbstractButton *>(child))
            texts.append(button->text());
    }
    return texts;
}

inline QAbstractButton *button(const QWidget *view, const QString &title)
{
    for (QAbstractButton *candidate : view->findChildren<QAbstractButton *>())
        if (candidate->text() == title && candidate->isVisibleTo(view))
            return candidate;
    return nullptr;
}

// The visible label that shows `text`, or null.
inline QLabel *labelShowing(const QWidget *view, const QString &text)
{
    for (QLabel *label : view->findChildren<QLabel *>())
        if (label->text() == text && label->isVisibleTo(view))
            return label;
    return nullptr;
}
