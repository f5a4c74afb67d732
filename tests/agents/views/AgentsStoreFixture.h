// An agents store whose discovery answers what the test sets, and the texts a view shows.
#pragma once

#include "agents/sessions/AgentSession.h"
#include "agents/store/AgentsStore.h"
#include "ui/Theming.h"

#include "support/RunTask.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

class AgentsStoreFixture : public ::testing::Test
{
protected:
    // Runs one discovery that answers `answer`.
    void discover(std::expected<AgentPaths, AgentServerError> result)
    {
        answer = std::move(result);
        runTask(store.discoverAgents());
    }
    void discover(const QList<AgentKind> &kinds)
    {
        AgentPaths paths;
        for (const AgentKind kind : kinds)
            paths.insert(kind, QStringLiteral("/usr/local/bin/") + agentKindRawValue(kind));
        discover(paths);
    }
    AgentSession *addSession(AgentKind kind)
    {
        auto *session = new AgentSession(kind, "/work/app");
        store.registerSession(session);
        return session;
    }

    std::expected<AgentPaths, AgentServerError> answer;
    AgentsStore store{QStringLiteral("/bin/sh"),
                      [this](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
                          // A copy: returning the member itself would move it away.
                          std::expected<AgentPaths, AgentServerError> found = answer;
                          co_return found;
                      }};
};

// What a label shows, as a reader reads it: rich text without its markup.
inline QString shownText(const QLabel *label)
{
    if (label->textFormat() == Qt::RichText)
        return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    return label->text();
}

// The texts of every label and button under `view` that is not hidden, in creation order.
inline QStringList shownTexts(const QWidget *view)
{
    QStringList texts;
    for (const QWidget *widget : view->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(view))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts.append(shownText(label));
        else if (const auto *elided = qobject_cast<const ElidedLabel *>(widget))
            texts.append(elided->text());
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            texts.append(button->text());
    }
    return texts;
}

template<typename Widget>
Widget *childWithText(const QWidget *view, const QString &text)
{
    for (Widget *widget : view->findChildren<Widget *>())
        if (widget->text() == text && widget->isVisibleTo(view))
            return widget;
    return nullptr;
}
