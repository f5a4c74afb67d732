// The page that sets what the Jira ticket list of one work connection shows: its board and sprint,
// the filters, a text, how recently tickets were updated and their order. It keeps no settings of
// its own: every control writes one field through the work store, which stores the settings for the
// connection and reads the list again. Only the text waits for Return.
#pragma once

#include "ui/PageHeading.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class ChoiceRow;
class ConnectionsStore;
class LinkButton;
class MultiPicker;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QVBoxLayout;
class StyledButton;
class ThemedLabel;
class WorkStore;
struct WorkSettings;

class WorkSettingsView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    WorkSettingsView(WorkStore &work, ConnectionsStore &connections, QString connectionID, QWidget *parent = nullptr);

    PageHeading *pageHeading() override { return &m_heading; }

    // Makes the store hold this connection's list when it holds another one or lacks what the form
    // shows, then copies the stored text into the text field. Run once, when the page first shows.
    QCoro::Task<> start();

    QLineEdit *textField() const { return m_text; }
    // Whether the form shows its sections, or the way to the work connections.
    bool showsSections() const { return m_sections != nullptr; }
    // The rows in this build of the form, by title; none when the form has no such row.
    QWidget *row(const QString &title) const;
    LinkButton *clearButton() const { return m_clear; }

    // "Filters", or "Filters · <connection title>".
    static QString titleOf(const WorkStore &work);
    // Whether `settings` differ from their cleared form in any field.
    static bool hasFilters(const WorkSettings &settings);

signals:
    // "Done" or Escape: the page closes without applying the text.
    void doneRequested();
    void workConnectionsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // What decides which rows exist; the form is built again only when it changes.
    struct Shape
    {
        bool sections = false;
        bool sprints = false;
        bool filters = false;
        bool quickFilters = false;
        bool operator==(const Shape &) const = default;
    };

    Shape shape() const;
    void follow();
    void build(const Shape &shape);
    void buildSections(const Shape &shape, QVBoxLayout *column);
    void showValues();
    void enableRow(const QString &title, bool enabled);
    void clearFilters();

    WorkStore &m_work;
    ConnectionsStore &m_connections;
    QString m_connectionID;
    PageHeading m_heading;
    bool m_started = false;
    std::optional<Shape> m_shape;

    QVBoxLayout *m_form;
    // The text field outlives every build of the form, so that typing keeps its text and focus.
    QLineEdit *m_text;
    QWidget *m_body = nullptr;
    QWidget *m_sections = nullptr;
    ThemedLabel *m_error;
    ThemedLabel *m_site = nullptr;
    ThemedLabel *m_login = nullptr;
    ChoiceRow *m_board = nullptr;
    ChoiceRow *m_sprint = nullptr;
    LinkButton *m_clear = nullptr;
    QCheckBox *m_mine = nullptr;
    MultiPicker *m_assignees = nullptr;
    QCheckBox *m_unassigned = nullptr;
    MultiPicker *m_statuses = nullptr;
    QCheckBox *m_showClosed = nullptr;
    MultiPicker *m_types = nullptr;
    MultiPicker *m_priorities = nullptr;
    MultiPicker *m_labels = nullptr;
    QComboBox *m_epic = nullptr;
    MultiPicker *m_quickFilters = nullptr;
    QComboBox *m_updated = nullptr;
    QComboBox *m_order = nullptr;
    QHash<QString, QPointer<QWidget>> m_rows;
};
