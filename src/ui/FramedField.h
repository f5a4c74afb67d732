// A single-line text field in the kit's field look: red when invalid, accented with focus.
#pragma once

#include <QWidget>

class QLineEdit;

class FramedField : public QWidget
{
    Q_OBJECT
public:
    explicit FramedField(const QString &placeholder, QWidget *parent = nullptr);
    QLineEdit *edit() const { return m_edit; }
    void setInvalid(bool invalid);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *m_edit;
    bool m_invalid = false;
};
