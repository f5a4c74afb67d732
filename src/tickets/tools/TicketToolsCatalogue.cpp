// The ten tools as agents see them: names, descriptions and input schemas, in their order. The texts
// are part of what agents are taught to call, so they change only together with the handlers.
#include "tickets/tools/TicketTools.h"

#include "tickets/TicketSession.h"

#include <QJsonArray>

namespace {

// Builds the smallest schema node. An empty description leaves its key out altogether, so
// typed("string") gives exactly {"type":"string"}, the form that listOfTexts uses for its items.
QJsonObject typed(const char *type, const QString &description = {})
{
    QJsonObject schema{{QStringLiteral("type"), QString::fromLatin1(type)}};
    if (!description.isEmpty())
        schema.insert(QStringLiteral("description"), description);
    return schema;
}

// The description sits on the array itself, and each item is a bare string node:
// {"type":"array","description":"...","items":{"type":"string"}}. The schema merely tells agents
// what to send; textsArgument checks what really arrives.
QJsonObject listOfTexts(const QString &description)
{
    QJsonObject schema = typed("array", description);
    schema.insert(QStringLiteral("items"), typed("string"));
    return schema;
}

// An object schema; "required" is left out when nothing is required.
QJsonObject objectSchema(const QJsonObject &properties, const QStringList &required)
{
    QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), properties}};
    if (!required.isEmpty())
        schema.insert(QStringLiteral("required"), QJsonArray::fromStringList(required));
    return schema;
}

// The schema of the tools that take no arguments, read_ticket and list_slack_destinations. It
// still is a full object schema with an empty "properties", and it is built once, on the first
// call.
const QJsonObject &emptySchema()
{
    static const QJsonObject schema = objectSchema({}, {});
    return schema;
}

QJsonObject localRunSchema(const QString &key)
{
    // One entry of the list. "url" is described but left out of the required names, so a run that
    // serves no address is still valid without it.
    const QJsonObject run = objectSchema(
        {
            {QStringLiteral("worktree"),
             typed("string", QStringLiteral("The absolute path of a worktree of ") + key + QStringLiteral("."))},
            {QStringLiteral("commands"),
             listOfTexts(QStringLiteral("Shell commands, in order, each on one line. Mirelo joins them with &&."))},
            {QStringLiteral("url"),
             typed("string", QStringLiteral("The address that the run serves on this computer, such as "
                                               "http://localhost:5173. Leave it out when the run serves none."))},
        },
        {QStringLiteral("worktree"), QStringLiteral("commands")});
    QJsonObject runs = typed("array", QStringLiteral("One entry for each worktree to start."));
    // The entry schema is nested whole under "items", and the list in turn under "runs", because a
    // tool's arguments are an object at the top and cannot be a bare array.
    runs.insert(QStringLiteral("items"), run);
    return objectSchema({{QStringLiteral("runs"), runs}}, {QStringLiteral("runs")});
}

// An argument of the expected type, else the empty text: the handlers' own checks then answer.
QString textArgument(const QJsonObject &arguments, const QString &name)
{
    // A missing name yields an undefined value, which is no string either, so a missing, null or
    // mistyped argument all end the same way. {"status": 5} gives the empty text and not "5":
    // nothing is converted.
    const QJsonValue value = arguments.value(name);
    return value.isString() ? value.toString() : QString();
}

// Reads a list all or nothing. ["/a", "/b"] comes back as it is, while ["/a", 3] gives an empty
// list and not ["/a"], so a handler does not act on part of what the agent sent.
QStringList textsArgument(const QJsonObject &arguments, const QString &name)
{
    const QJsonValue value = arguments.value(name);
    // A lone text is not wrapped into a list: {"repositories": "/a"} gives the same empty list as
    // a missing argument. The handler therefore cannot tell a malformed list from an empty one.
    if (!value.isArray())
        return {};
    QStringList texts;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return {};
        texts.append(item.toString());
    }
    return texts;
}

} // namespace

// Builds the list for one tab. The session must be alive here, since its key is read at once.
// Later calls reach it through a guarded pointer instead, so the list may outlive both the session
// and this object.
QList<TicketTools::Tool> TicketTools::tools(TicketSession *session)
{
    // Copied out now, because the key is written into the descriptions and captured by
    // list_slack_destinations. Those texts stay fixed for the life of the list, whatever the
    // session does later.
    const QString key = session->ref().key;
    // Guarded pointers, as an agent may call a tool after either object is gone; they then read as
    // null. The handlers are static and take them as arguments, so that no method runs on a
    // destroyed object and each handler can test them again after it was suspended.
    const Self self(this);
    const Session held(session);
    // Used in the description of create_worktrees and nowhere else: for the key ABC-12 agents read
    // feature/ABC-12. The handler gets the repository paths but not this name, so a change here
    // alters what agents are told and not which branch is created.
    const QString branch = QStringLiteral("feature/") + key;
    // Kept apart so that the body description of draft_ticket_comment can show its markers in
    // quotation marks without escapes; that text reads: "1. " for a step, "- " for a list item.
    const QString quote = QStringLiteral("\"");

    // In the entries with arguments, an argument's name stands in the properties and again in the
    // lookup of the call, and in the required names unless it is optional. The copies must agree:
    // with a name changed in the schema alone, the lookup finds nothing and the handler receives
    // an empty value on each call.
    return {
        Tool{
            .name = QStringLiteral("read_ticket"),
            .description = QStringLiteral("Reads the ticket ") + key
                           + QStringLiteral(": its summary, status, description and comments."),
            .input = emptySchema(),
            .call = [self, held](QJsonObject, CancellationToken cancellation) {
                // The lambda is a plain function that returns the handler's task, not a coroutine
                // itself. The handler takes its parameters by value and so keeps its own copies
                // while it is suspended. A co_await inside the lambda would instead read the
                // captures through the lambda object, which may be gone by then.
                return readTicket(self, held, std::move(cancellation));
            },
        },
        Tool{
            .name = QStringLiteral("read_knowledge_page"),
            .description = QStringLiteral("Reads a page of the developer's connected Confluence or Notion, or a note of "
                                          "their local Obsidian vaults, as Markdown. Give the page's address, such as a "
                                          "link of the ticket brief."),
            .input = objectSchema({{QStringLiteral("url"),
                                    typed("string", QStringLiteral("The page's https address, or a note's "
                                                                      "obsidian://open?path= address or absolute path."))}},
                                  {QStringLiteral("url")}),
            .call = [self](QJsonObject arguments, CancellationToken cancellation) {
                // No session is passed on: a page is found by its address alone and is not bound
                // to the ticket. The agent's name for the argument is "url", although a note's
                // absolute path is accepted there too.
                return readKnowledgePage(self, textArgument(arguments, QStringLiteral("url")), std::move(cancellation));
            },
        },
        Tool{
            .name = QStringLiteral("set_ticket_status"),
            .description = QStringLiteral("Moves the ticket ") + key
                           + QStringLiteral(" to another status of its workflow. The developer approves each change in Mirelo."),
            .input = objectSchema({{QStringLiteral("status"),
                                    typed("string", QStringLiteral("The name of the new status, such as In Review."))}},
                                  {QStringLiteral("status")}),
            .call = [self, held](QJsonObject arguments, CancellationToken cancellation) {
                return setTicketStatus(self, held, textArgument(arguments, QStringLiteral("status")),
                                       std::move(cancellation));
            },
        },
        Tool{
            .name = QStringLiteral("create_worktrees"),
            .description = QStringLiteral("Creates the branch ") + branch
                           + QStringLiteral(" and a worktree for it in each local repository that you name. The developer "
                                            "approves it in Mirelo. It returns the worktree folders."),
            .input = objectSchema({{QStringLiteral("repositories"),
                                    listOfTexts(QStringLiteral("The absolute paths of the local repositories, as the "
                                                               "ticket brief lists them."))}},
                                  {QStringLiteral("repositories")}),
            .call = [self, held](QJsonObject arguments, CancellationToken cancellation) {
                // One entry that is not a text empties the whole list, so a faulty call cannot
                // lead to worktrees in just some of the repositories it named.
                return createWorktrees(self, held, textsArgument(arguments, QStringLiteral("repositories")),
                                       std::move(cancellation));
            },
        },
        Tool{
            .name = QStringLiteral("classify_changes"),
            .description = QStringLiteral("Asks the classifier which changes of a worktree of ") + key
                           + QStringLiteral(" are mechanical and which change behavior. It reads the changes since the "
                                            "worktree's branch left its base branch."),
            .input = objectSchema({{QStringLiteral("worktree"),
                                    typed("string", QStringLiteral("The absolute path of a worktree of the ticket."))}},
                                  {QStringLiteral("worktree")}),
            .call = [self, held](QJsonObject arguments, CancellationToken cancellation) {
                // The path arrives exactly as the agent wrote it. Whether it is a worktree of this
                // ticket is not checked on this side of the call.
                return classifyChanges(self, held, textArgument(arguments, QStringLiteral("worktree")),
                                       std::move(cancellation));
            },
        },
        Tool{
            .name = QStringLiteral("draft_ticket_comment"),
            .description = QStringLiteral("Shows a comment for ") + key
                           + QStringLiteral(" to the developer. Mirelo posts it on the ticket as the developer only after "
                                            "their approval."),
            .input = objectSchema({{QStringLiteral("body"),
                                    typed("string", QStringLiteral("Plain text: a blank line between paragraphs, ") + quote
                                                           + QStringLiteral("1. ") + quote + QStringLiteral(" for a step, ")
                                                           + quote + QStringLiteral("- ") + quote
                                                           + QStringLiteral(" for a list item."))}},
                                  {QStringLiteral("body")}),
            .call = [self, held](QJsonObject arguments, CancellationToken cancellation) {
                return draftTicketComment(self, held, textArgument(arguments, QStringLiteral("body")),
                                          std::move(cancellation));
            },
        },
        Tool{
            .name = QStringLiteral("list_slack_destinations"),
            .description = QStringLiteral("Lists the Slack threads that mention ") + key
                           + QStringLiteral(", then the channels and the people that the developer can send a message to, "
                                            "with their IDs."),
            .input = emptySchema(),
            .call = [self, key](QJsonObject, CancellationToken cancellation) {
                // Captures the key in place of the session, as the ticket's key is all the search
                // needs from it. This call therefore does not depend on the session still being
                // there.
                return listSlackDestinations(self, key, std::move(cancellation));
            },
        },
        Tool{
            .name = QStringLiteral("draft_slack_message"),
            .description = QStringLiteral("Shows a short Slack message and its destination to the developer. Mirelo sends "
                                          "it as the developer only after their approval."),
            .input = objectSchema(
                {
                    {QStringLiteral("destination"),
                     typed("string", QStringLiteral("The ID of a channel, a thread or a person, from "
                                                       "list_slack_destinations."))},
                    {QStringLiteral("text"), typed("string", QStringLiteral("The message: at most two sentences."))},
                },
                {QStringLiteral("destination"), QStringLiteral("text")}),
            .call = [self, held](QJsonObject arguments, CancellationToken cancellation) {
                // The handler takes the text before the destination, the reverse of the schema's
                // order. Both are QString, so swapped arguments would compile and put the message
                // where the destination belongs.
                return draftSlackMessage(self, held, textArgument(arguments, QStringLiteral("text")),
                                         textArgument(arguments, QStringLiteral("destination")), std::move(cancellation));
            },
        },
        Tool{
            .name = QStringLiteral("start_local_run"),
            .description = QStringLiteral("Runs worktrees of ") + key
                           + QStringLiteral(" on the developer's computer, each in its own terminal: the commands of a worktree "
                                            "one after the other, in its folder, such as a development server. The "
                                            "developer approves the commands in Mirelo first. A worktree that runs "
                                            "already starts again."),
            .input = localRunSchema(key),
            .call = [self, held](QJsonObject arguments, CancellationToken cancellation) {
                // The list is handed over as raw JSON, since its entries are objects that the two
                // argument helpers cannot read. It may be undefined or of any type, and checking
                // its shape is left to the handler.
                return startLocalRun(self, held, arguments.value(QStringLiteral("runs")), std::move(cancellation));
            },
        },
        Tool{
            .name = QStringLiteral("read_local_run"),
            .description = QStringLiteral("Reads the last lines of the terminal of a worktree of ") + key
                           + QStringLiteral(" that Mirelo runs, and whether it still runs."),
            .input = objectSchema({{QStringLiteral("worktree"),
                                    typed("string", QStringLiteral("The absolute path of the worktree."))}},
                                  {QStringLiteral("worktree")}),
            .call = [self, held](QJsonObject arguments, CancellationToken) {
                // The cancellation token is dropped here because this handler takes none, unlike
                // the other nine. It reads the state of a run and asks for no approval that could
                // be abandoned.
                return readLocalRun(self, held, textArgument(arguments, QStringLiteral("worktree")));
            },
        },
    };
}
