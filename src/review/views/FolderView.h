// The page of a local folder: "New Review from Folder". The reader picks a base and the changes of
// the folder's clone, sees how many of the changed files the classifier can take and why the
// others cannot be analysed, and opens the review with or without analysis. The page is made fresh
// for each folder; only the folder's remembered choice in the application store outlives it.
#pragma once

#include "app/AppRecords.h"
#include "review/FolderReview.h"
#include "ui/PageHeading.h"
#include "ui/FramedField.h"

#include <QPointer>
#include <QWidget>

class AppStore;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class RefChoice;
class StyledButton;

class FolderView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    FolderView(AppStore &store, LocalFolder folder, QWidget *parent = nullptr);

    FolderReview *model() const { return m_model; }
    PageHeading *pageHeading() override { return &m_heading; }

    // The pieces of the loaded form; none until the repository has been read.
    RefChoice *baseChoice() const { return m_base; }
    RefChoice *headChoice() const { return m_head; }
    QLineEdit *titleField() const;
    StyledButton *openButton() const { return m_analyze; }
    StyledButton *openWithoutAnalysisButton() const { return m_plain; }
    // The lines of the changes summary as shown, top to bottom; chips and their paths joined by a tab.
    QStringList summaryLines() const;

    // Builds the review of the current choice and hands it to the store; a failure goes to the
    // store's error message. Runs to its end even when the page goes.
    void open(bool analyze);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The folder is read each time the page appears, so the pickers offer the references as they
    // are now; a read still running when it goes out of view writes nothing.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showState();
    void buildForm();
    void followRepository();
    void followChoice();
    void followPreview();
    void followButtons();
    void showSummary();

    QPointer<AppStore> m_store;
    LocalFolder m_folder;
    FolderReview *m_model;
    PageHeading m_heading;

    QVBoxLayout *m_column;
    QWidget *m_stateArea = nullptr;
    QWidget *m_form = nullptr;
    QLabel *m_root = nullptr;
    QLabel *m_origin = nullptr;
    RefChoice *m_base = nullptr;
    RefChoice *m_head = nullptr;
    FramedField *m_title = nullptr;
    QWidget *m_summary = nullptr;
    QVBoxLayout *m_summaryLayout = nullptr;
    StyledButton *m_plain = nullptr;
    StyledButton *m_analyze = nullptr;
    QWidget *m_spinner = nullptr;
};
