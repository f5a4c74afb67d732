// A push button in one of the kit's looks with a picture before its text: a provider's logo in its own
// colours, or a symbol in the text's colour.
#pragma once

#include "ui/Buttons.h"

class PictureButton : public QAbstractButton
{
    Q_OBJECT
public:
    struct Picture
    {
        // A logo of the bundled set ("provider-github"); an empty or unknown one draws the question mark.
        QString image;
        // A line symbol, used when there is no image.
        QString symbol;
        qreal size = 16;
    };

    PictureButton(const QString &text, Picture picture, ButtonKind kind, QWidget *parent = nullptr);

    const Picture &picture() const { return m_picture; }
    // A filling button takes the width it is offered and keeps its content at the leading edge; otherwise
    // it is as wide as its content and centres it.
    void setFillsWidth(bool fills);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    static constexpr qreal buttonHeight = 28;
    static constexpr qreal gap = 6;

    qreal contentWidth() const;

    Picture m_picture;
    ButtonKind m_kind;
    bool m_fills = false;
    bool m_hovering = false;
};
