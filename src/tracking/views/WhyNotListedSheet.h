// Why a repository may be missing from the lists, per code host, and a way to ask the providers again.
#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>

class BusySpinner;
class StyledButton;

class WhyNotListedSheet : public QDialog
{
    Q_OBJECT
public:
    // `refresh` asks the providers again; the sheet closes once it has finished.
    WhyNotListedSheet(std::function<QCoro::Task<>()> refresh, QWidget *parent = nullptr);

    bool refreshing() const { return m_refreshing; }
    StyledButton *refreshButton() const { return m_refresh; }
    StyledButton *closeButton() const { return m_close; }
    // The explanation shown for a code host.
    static QString explanation(int provider);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> runRefresh();

    std::function<QCoro::Task<>()> m_refreshOperation;
    StyledButton *m_refresh;
    StyledButton *m_close;
    BusySpinner *m_spinner;
    bool m_refreshing = false;
};
