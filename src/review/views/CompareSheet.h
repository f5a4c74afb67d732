// "Compare Revisions": what changed between two analysed revisions of one review. The server counts
// both sides; the diff between the two heads is the server's for a pull request and git's for a
// local folder. Only the newest comparison of the chosen pair may change the sheet.
#pragma once

#include "core/Async.h"
#include "review/ReviewSession.h"
#include "review/views/CompareTexts.h"
#include "review/widgets/ReadingSheet.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class AccountStore;
class BusySpinner;
class QComboBox;

class CompareSheet : public ReadingSheet
{
    Q_OBJECT
public:
    CompareSheet(Review review, std::optional<QString> with, AccountStore *account, QWidget *parent = nullptr);
    ~CompareSheet() override;

    // Presents the sheet over `window` whenever the session's `comparing` holds a request, and clears
    // it when the sheet closes.
    static void follow(ReviewSession *session, AccountStore *account, QWidget *window);

    const QString &from() const { return m_from; }
    const QString &to() const { return m_to; }
    const std::optional<Comparison> &result() const { return m_result; }
    const std::optional<QString> &error() const { return m_error; }
    bool loading() const { return m_loading; }
    QComboBox *fromPicker() const { return m_fromPicker; }
    QComboBox *toPicker() const { return m_toPicker; }

    // A picker's choice; a new pair starts a comparison, the same pair in the other order does not.
    void setFrom(const QString &id);
    void setTo(const QString &id);

private:
    void choose(QString from, QString to);
    QCoro::Task<> load();
    bool isCurrent(quint64 run, const std::pair<QString, QString> &key) const;
    void finish(quint64 run, const std::pair<QString, QString> &key);
    void fillPickers();
    void render();
    QWidget *sideCard(const QString &title, const mirelo::v1::RevisionSide &side) const;
    QWidget *fileCard(const CompareEntry &entry) const;

    Review m_review;
    QPointer<AccountStore> m_account;
    QString m_from;
    QString m_to;
    std::optional<Comparison> m_result;
    std::optional<QString> m_error;
    bool m_loading = false;
    // The result column is built again only for a new result.
    bool m_resultShown = false;
    // Raised by every run, so that a run knows whether one started after it.
    quint64 m_runs = 0;
    CancellationToken m_gone;

    QComboBox *m_fromPicker;
    QComboBox *m_toPicker;
    BusySpinner *m_spinner;
};
