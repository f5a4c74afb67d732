// Tracking the chosen repositories: one server call per repository, strictly one after another, then a
// refresh of the connections store. A failed call marks only its own row; Try Again sends the failed
// rows alone. Stopping lets the call in flight end and starts no further one, and the refresh runs all
// the same, also when the run itself is gone by then.
#pragma once

#include "core/Async.h"
#include "mirelo/v1/connections.pb.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class ConnectionsStore;

class TrackRun : public QObject
{
    Q_OBJECT
public:
    enum class Step { waiting, tracking, tracked, failed };

    struct Row
    {
        mirelo::v1::Repository repository;
        Step step = Step::waiting;
        // The last failure's text; kept while the row waits again, shown only while it has failed.
        QString error;
    };

    TrackRun(ConnectionsStore &connections, std::vector<mirelo::v1::Repository> chosen, QObject *parent = nullptr);
    ~TrackRun() override;

    const std::vector<Row> &rows() const { return m_rows; }
    // The connections store is being refreshed after a pass.
    bool updating() const { return m_updating; }
    int attempt() const { return m_attempt; }
    qsizetype trackedCount() const;
    qsizetype failedCount() const;
    // The row whose call is in flight.
    std::optional<qsizetype> current() const;
    // No refresh runs and every row has its answer.
    bool isFinished() const;
    // Row indices by provider and owner, the groups in the order of their first row.
    std::vector<std::vector<qsizetype>> groups() const;

    // Starts the first pass; once only.
    void start();
    // The failed rows wait again and a new pass sends them; only when finished.
    void retry();
    // No further row starts; the pass still refreshes the store.
    void stop();

    QString caption() const;
    QString title() const;
    QString subtitle() const;
    QString counts() const;
    QString footerNote() const;
    // "Checking with GitHub…" for the row in flight.
    static QString checkingText(mirelo::v1::Provider provider);

signals:
    void changed();
    // A pass ended with every row tracked and was not stopped: the sheet closes.
    void done();

private:
    QCoro::Task<> pass(CancellationToken cancel);
    void setStep(qsizetype index, Step step);

    ConnectionsStore &m_connections;
    std::vector<Row> m_rows;
    bool m_updating = false;
    bool m_started = false;
    int m_attempt = 0;
    CancellationToken m_cancel;
};
