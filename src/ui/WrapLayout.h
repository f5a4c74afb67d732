// Children left to right, wrapped onto further lines; one spacing between items and between lines,
// items centred on their line's tallest.
#pragma once

#include <QLayout>
#include <QList>

class WrapLayout : public QLayout
{
    Q_OBJECT
public:
    explicit WrapLayout(int spacing, QWidget *parent = nullptr);
    ~WrapLayout() override;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items (when `apply`) and returns the height used.
    int arrange(const QRect &rect, bool apply) const;

    int m_gap;
    QList<QLayoutItem *> m_items;
};
