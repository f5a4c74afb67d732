// The two small views that stand for a person and for one of the person's provider links.
#pragma once

#include "mirelo/v1/members.pb.h"
#include "ui/Theming.h"

#include <QWidget>

// A circle in the theme's selection colour with the person's initials; hidden from accessibility.
class Initials : public QWidget
{
    Q_OBJECT
public:
    Initials(const QString &name, int size, QWidget *parent = nullptr);
    QString letters() const { return m_letters; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_letters;
    int m_size;
};

// An 18-point square badge with the provider's mark: solid and in ink when linked, grey, faded and
// dashed otherwise. Its tooltip tells the login or what is missing.
class LinkMark : public QWidget
{
    Q_OBJECT
public:
    explicit LinkMark(const mirelo::v1::ProviderLink &link, QWidget *parent = nullptr);
    bool linked() const { return m_linked; }
    QSize sizeHint() const override { return {18, 18}; }

    // "GitHub: @ada", "GitLab: link again", "Bitbucket: not linked".
    static QString help(const mirelo::v1::ProviderLink &link);
    // "GitHub linked as ada", "GitLab not linked".
    static QString spoken(const mirelo::v1::ProviderLink &link);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_provider;
    bool m_linked;
};

// Outside text in a theme colour, never read as rich text.
ThemedLabel *plainThemedLabel(const QString &text, const QFont &font, ChromeRole colour, bool wraps = false);
