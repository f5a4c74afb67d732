// What an agent changed in the folder its session watches: the stream's review as a list of
// files beside the diff of the chosen one, with a bar that tells while the classifier reads the
// last turn and what came of it. "Classify Again" after a failure is the view's only action; the
// watching, the snapshots and the classification belong to the stream.
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class AgentStream;
class BoundedText;
class BusySpinner;
class CodeTextView;
class QLineEdit;
class QListWidget;
class QStackedLayout;
class StyledButton;
class ThemedLabel;
class ToneBox;

class StreamView : public QWidget
{
    Q_OBJECT
public:
    // The width of the file list, whatever the width of the view.
    static constexpr int fileListWidth = 250;

    enum class Shown { progress, noChanges, cannotRead, files };

    StreamView(AgentStream &stream, QString emptyMessage, QWidget *parent = nullptr);
    ~StreamView() override;

    Shown shown() const { return m_shown; }
    // The bar's message (the first lines of a long one), or none while there is no bar.
    std::optional<QString> barMessage() const;
    bool barShowsProgress() const;
    StyledButton *classifyAgainButton() const { return m_classifyAgain; }
    QListWidget *fileList() const { return m_files; }
    QLineEdit *filterField() const { return m_filter; }
    // The file whose diff shows; none while "Choose a file" shows.
    const std::optional<QString> &selectedFile() const { return m_selected; }
    void selectFile(std::optional<QString> path);
    // The diff of the selected file, when one shows.
    CodeTextView *diff() const { return m_diff; }
    // The title and message of the empty state that shows, or none.
    std::optional<std::pair<QString, QString>> emptyState() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followBar();
    void followChanges();
    void fillFileList();
    void showSelected();

    QPointer<AgentStream> m_stream;
    const QString m_emptyMessage;
    Shown m_shown = Shown::progress;
    std::optional<QString> m_selected;
    std::optional<std::pair<QString, QString>> m_emptyState;

    ToneBox *m_bar;
    BusySpinner *m_barSpinner;
    BoundedText *m_barMessage;
    StyledButton *m_classifyAgain;
    QStackedLayout *m_pages;
    QWidget *m_progressPage;
    QWidget *m_emptyPage;
    QWidget *m_filesPage;
    QLineEdit *m_filter;
    QListWidget *m_files;
    QStackedLayout *m_rightPane;
    QWidget *m_choose;
    CodeTextView *m_diff = nullptr;
    QString m_diffPath;
};
