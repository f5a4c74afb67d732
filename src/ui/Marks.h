// Small pictures that stand for a thing, and the three-bar confidence gauge.
#pragma once

#include "review/model/ReviewModel.h"
#include "ui/Theming.h"

#include <QIcon>
#include <QWidget>

#include <functional>

// The image of a provider's logo: "provider-github"... ; empty for an unspecified provider or a
// number this build does not know, which draws the question-mark symbol.
QString providerImageName(int provider);

// A picture fitted into a `size` square with its aspect kept, hidden from accessibility: the text
// beside it names the thing. In the dark appearance "<name>-dark" is drawn where the set has one.
class MarkView : public QWidget
{
    Q_OBJECT
public:
    MarkView(const QString &imageName, qreal size, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_image;
    qreal m_size;
};

// `provider` is a mirelo.v1.Provider number as the server sent it.
MarkView *providerMark(int provider, qreal size, QWidget *parent = nullptr);
// `agentKind` is the agent kind's stored name: "claude", "codex", "opencode"...
MarkView *agentMark(const QString &agentKind, qreal size, QWidget *parent = nullptr);

// The logo bundled with the application, whatever the desktop's icon theme holds.
QIcon bundledLogo();
// The application's icon: the window icon the desktop gave, else the bundled logo.
QIcon applicationIcon();

// The application's icon, stretched to a `size` square.
class LogoMark : public QWidget
{
    Q_OBJECT
public:
    explicit LogoMark(qreal size, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
};

// A symbol of the bundled set in a `size` square, in a colour read from the theme at each paint.
class SymbolMark : public QWidget
{
    Q_OBJECT
public:
    SymbolMark(const QString &symbol, qreal size, ChromeRole colour, QWidget *parent = nullptr);
    SymbolMark(const QString &symbol, qreal size, std::function<QColor()> colour, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_size;
    std::function<QColor()> m_colour;
};

// Three bars, 2 apart: 1, 2 or 3 lit for low, medium and high.
class ConfidenceMeter : public QWidget
{
    Q_OBJECT
public:
    ConfidenceMeter(Confidence confidence, qreal segmentWidth, qreal height, QWidget *parent = nullptr);
    int level() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Confidence m_confidence;
    qreal m_segmentWidth;
    qreal m_height;
};
