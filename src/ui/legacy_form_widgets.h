#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QWidget>

class QLabel;

// The plain widgets a form is drawn with, besides the shared controls. Each
// paints itself in one pass; the form sets their values only when they change.

// Caption of up to three lines, left-aligned and vertically centred; the last
// line that fits ends with an ellipsis when the text is longer.
class LegacyFormLabel : public QWidget {
    Q_OBJECT

public:
    explicit LegacyFormLabel(QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    // The lines as drawn at the current width (for tests).
    QStringList shownLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// A check box 21 by 21 followed by its caption. A click anywhere on the row
// asks for the other state through clicked(); the row itself shows only the
// state it is given with setChecked(), so what the owner keeps is what shows.
class LegacyCheckRow : public QAbstractButton {
    Q_OBJECT

public:
    explicit LegacyCheckRow(QWidget* parent = nullptr);
    // Side of the square box in pixels at the current scale.
    void setBoxSide(qreal side);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    qreal m_boxSide = 21;
};

// A linear bar as tall as the widget on white, filled to a fraction 0..1.
class LegacyProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit LegacyProgressBar(QWidget* parent = nullptr);
    double fraction() const { return m_fraction; }
    void setFraction(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
};

// A picture drawn inside the widget keeping its proportions; nothing without one.
class LegacyPicture : public QWidget {
    Q_OBJECT

public:
    explicit LegacyPicture(QWidget* parent = nullptr);
    const QPixmap& picture() const { return m_picture; }
    void setPicture(const QPixmap& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
};

// A thin rounded grey frame whose top edge lies a little below the widget's
// top; the caption sits over that edge near the left, above the children.
class LegacyGroupFrame : public QWidget {
    Q_OBJECT

public:
    explicit LegacyGroupFrame(QWidget* parent = nullptr);
    QLabel* caption() const { return m_caption; }
    // Scale of the drawing: the frame's top edge and the caption's place follow it.
    void setScale(qreal scale);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_caption;
    qreal m_scale = 1;
};

// One tab of a tab control's header row: bordered, white when selected.
class LegacyTabButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit LegacyTabButton(const QString& text, QWidget* parent = nullptr);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected = false;
};
