#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

// Small pieces of the frame that plain Qt widgets do not offer as such.

// A round lamp 10 by 10 with a thin dark rim: green when on, grey when off.
class Led : public QWidget {
    Q_OBJECT

public:
    explicit Led(QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return m_on; }
    QSize sizeHint() const override { return {10, 10}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on = false;
};

// One line of text cut with an ellipsis when it does not fit; the whole text
// stays available (and is the tooltip). A new text only repaints: it never
// asks the window to lay itself out again, which matters for the texts that
// change with every step of the drive.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::Alignment alignment = Qt::AlignRight);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // What is painted at the present width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Qt::Alignment m_alignment;
};

// A row of the navigation pane: icon and title, highlighted when current,
// grey and deaf when its screen is not offered.
class NavigationRow : public QWidget {
    Q_OBJECT

public:
    NavigationRow(const QIcon& icon, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setState(bool supported, bool current);
    bool supported() const { return m_supported; }
    bool current() const { return m_current; }

signals:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QIcon m_icon;
    QString m_title;
    bool m_supported = true;
    bool m_current = false;
};

// A tab of the strip above the work area.
class RouteTab : public QWidget {
    Q_OBJECT

public:
    explicit RouteTab(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setState(bool supported, bool current);
    bool current() const { return m_current; }
    QSize sizeHint() const override;

signals:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_title;
    bool m_supported = true;
    bool m_current = false;
};

// Sets a label's text only when it differs, so that a refresh that changes
// nothing costs no relayout.
inline void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}
inline void setTextIfChanged(QLineEdit* field, const QString& text) {
    if (field->text() != text)
        field->setText(text);
}
// The text colour, set only when it changes (a palette change repaints).
inline void setColourIfChanged(QWidget* widget, const QColor& colour) {
    if (widget->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

inline void setEnabledIfChanged(QWidget* widget, bool enabled) {
    if (widget->isEnabled() != enabled)
        widget->setEnabled(enabled);
}
