#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QPixmap>
#include <QSizeF>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QScrollArea;

// Draws one form description (a tree of designer controls) as real widgets:
// each control is placed by its location, size and docking in a drawing 0.8
// times the designed size, shows the values its owner supplies by control name,
// and reports edits, presses and releases back by control name. Every control
// widget carries its control name as objectName.
//
// A form is built once for one description and language; afterwards setValues()
// only refreshes the existing widgets. The owner builds a new form when the
// route, language or product changes; the selected tabs and the text being
// edited live as long as this object.
//
// A description whose structure has the wrong types throws TypeError from the
// constructor; check() finds the same faults without building anything.
class LegacyForm : public QWidget {
    Q_OBJECT

public:
    // Throws TypeError naming the control when the description, in either
    // language, has a member of the wrong type or a colour that is not one:
    // what would otherwise fail while the form is drawn.
    static void check(const QJsonObject& form);

    // Scale of the whole drawing: geometry and text sizes.
    static constexpr qreal kScale = 0.8;

    // assetFolder: the folder holding "assets/"; image references "assets/..." are
    // resolved in it.
    LegacyForm(QJsonObject form, bool english, QString assetFolder, QWidget* parent = nullptr);
    ~LegacyForm() override;

    // A control's value changed: a text field's whole text, a check box's new
    // state, a drop-down's chosen item.
    std::function<void(const QString& name, const QVariant& value)> onChanged;
    // A control asks for its action: a button click, or right after onChanged for
    // a toggle, a drop-down choice or Enter in a text field.
    std::function<void(const QString& name)> onAction;
    // The press-and-hold buttons "cw_bt" and "ccw_bt" went down (true) or up or
    // were cancelled (false).
    std::function<void(const QString& name, bool down)> onPress;

    // Values and drop-down choices owned by the screen; refreshes the existing
    // widgets in place (only widgets whose shown value differs are touched).
    // Never calls the callbacks. Besides a control's value N, the map may hold
    // N".enabled", N".image", N".unavailable" (a tooltip saying why it is off)
    // and N".stale": a tooltip saying the value shown is an old one, which
    // also draws the control's text and pictures greyed.
    void setValues(const QVariantMap& values, const QMap<QString, QStringList>& choices = {});
    const QVariantMap& values() const { return m_values; }

    // Stored page index of a tab control, 0 when none was chosen. The page shown
    // is this index limited to the pages there are.
    int selectedTab(const QString& tabControl) const;
    // Chooses a page, as tapping its tab does.
    void selectTab(const QString& tabControl, int index);

    // The designed size of the form ("$this" ClientSize, else Size, else 980 x 640).
    QSizeF designSize() const { return m_designSize; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Control;
    struct Canvas;

    QJsonObject node(const QString& name) const;
    const QJsonObject& props(const QString& name) const;
    QStringList children(const QString& name) const;
    QString type(const QString& name) const;

    Canvas* buildCanvas(const QString& container, QWidget* widget, QStringList& path);
    Control* buildControl(const QString& name, QWidget* parent, QStringList& path);
    void applyTextStyle(QWidget* widget, const QString& name) const;

    void relayout();
    void layoutCanvas(Canvas& canvas, QSizeF size);
    void layoutControl(Control& control, QSizeF size);
    void place(QWidget* widget, const QRectF& designRect) const;

    void refresh(Control& control);
    bool enabled(const Control& control) const;
    QPixmap picture(const QString& path, bool stale = false);
    QPixmap glyph(bool right);
    void showSelectedPage(Control& control);

    void changed(const QString& name, const QVariant& value, bool thenAction);
    // Names each control for assistive tools after the label the form shows
    // with it, and chains Tab through the controls in reading order.
    void nameControls();
    void chainTabs();

    QJsonObject m_controls;
    QJsonObject m_language;
    QString m_assetFolder;
    QSizeF m_designSize;
    qreal m_dpi = 96;

    QVariantMap m_values;
    QMap<QString, QStringList> m_choices;
    QHash<QString, int> m_selectedTabs;

    mutable QHash<QString, QJsonObject> m_props;
    std::vector<std::unique_ptr<Control>> m_allControls;
    std::vector<std::unique_ptr<Canvas>> m_allCanvases;
    QHash<QString, QPixmap> m_pictures;
    Canvas* m_root = nullptr;
    QScrollArea* m_scroll;
    QWidget* m_content;
    bool m_refreshing = false;
};
