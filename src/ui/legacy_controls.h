#pragma once

#include <QColor>
#include <QComboBox>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

class QApplication;
class QLabel;
class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QRectF;

// The small controls in the plain grey look that the form screens, the dialogs
// and most other screens share.
namespace legacy {

inline constexpr QRgb kFace = 0xFFE1E1E1;   // button face
inline constexpr QRgb kBorder = 0xFFA0A0A0; // thin outlines
inline constexpr QRgb kDisabledFill = 0xFFF0F0F0;
inline constexpr QRgb kDisabledText = 0xFF8C8C8C;
inline constexpr QRgb kFocus = 0xFF0078D7; // outline of the focused control
inline constexpr int kControlHeight = 28;
inline constexpr int kTextPixelSize = 12;

// A check box square with a corner radius of 1, as the form and the
// application-wide style draw it.
void paintCheckBox(QPainter& painter, const QRectF& box, bool checked, bool enabled);

} // namespace legacy

// A flat button 28 high with a thin grey border and a light grey face; the
// label is centred in black, grey when the button is disabled. A picture given
// with setIcon() is shown instead of the label, keeping its proportions.
class LegacyButton : public QPushButton {
    Q_OBJECT

public:
    explicit LegacyButton(const QString& label, QWidget* parent = nullptr);

    // Height of the button; 28 unless set.
    void setButtonHeight(int height);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A drop-down without underline in a box with a thin grey border: white when
// enabled, light grey when disabled. The closed box shows the selected item on
// one line, left-aligned and cut with an ellipsis; while nothing is selected it
// shows the hint text instead.
//
// User choices arrive through QComboBox::activated / textActivated only. The
// setters below never emit them (nor currentIndexChanged), so an owner can
// refresh the box in place without its callbacks running.
class LegacyDropdown : public QComboBox {
    Q_OBJECT

public:
    explicit LegacyDropdown(QWidget* parent = nullptr);

    QStringList items() const;
    // Replaces the items when they differ; the selected text stays selected when
    // it is still among them, else nothing is selected.
    void setItems(const QStringList& items);
    // Selects the item at index (-1: none) without telling anyone.
    void setSelectedIndex(int index);
    // Text shown while nothing is selected.
    void setHint(const QString& hint);
    QString hint() const { return placeholderText(); }
    // Colour of the shown text when enabled; black unless set.
    void setTextColor(const QColor& color);
    QColor textColor() const { return m_textColor; }
    // Height of the box; 28 unless set.
    void setBoxHeight(int height);

    // The text the closed box shows: the selected item, else the hint.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_textColor = Qt::black;
};

// A label in size 12 above a child control, left-aligned, as small as its
// content. The child becomes the field label's child.
class LegacyFieldLabel : public QWidget {
    Q_OBJECT

public:
    LegacyFieldLabel(const QString& label, QWidget* child, QWidget* parent = nullptr);

    QString label() const;
    void setLabel(const QString& label);
    QWidget* child() const { return m_child; }

private:
    QLabel* m_label;
    QWidget* m_child;
};

// The frame of text fields: a thin grey outline, filled white, or light grey
// when read-only, exactly `height` tall, with 8 of padding left and right and
// the optional hint text.
void legacyInputDecoration(QLineEdit* field, int height = legacy::kControlHeight,
                           const QString& hintText = {}, bool readOnly = false);
// The same frame for a text field of several lines; its text starts at the top.
void legacyInputDecoration(QPlainTextEdit* field, int height, const QString& hintText = {},
                           bool readOnly = false);

// What the whole application takes from these controls: every framed one-line
// text input is exactly 28 high with the text-field outline and 8 of padding
// left and right, and check boxes are square with a corner radius of 1. It is a
// style, not a style sheet, so the rest of the window paints at full speed.
void applyLegacyTheme(QApplication& app);
