#include "ui/legacy_form.h"

#include "ui/legacy_controls.h"
#include "ui/legacy_form_parts.h"
#include "ui/legacy_form_values.h"
#include "ui/legacy_form_widgets.h"

#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>

#include <cmath>

using formparts::key;
using formparts::Kind;

namespace {

constexpr QRgb kGlyphColor = 0xFF5A7184; // blue-grey

// The colour a control's text is drawn in while it is enabled.
void setInk(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
        palette.setColor(group, QPalette::ButtonText, colour);
    }
    widget->setPalette(palette);
}

// A picture washed out to light grey, its shape kept: a lamp that shows an
// old state must not look lit or dark the way a current one does.
QPixmap greyed(const QPixmap& source) {
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = 140 + qGray(line[x]) * 100 / 255;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace

// --- values ----------------------------------------------------------------

void LegacyForm::setValues(const QVariantMap& values, const QMap<QString, QStringList>& choices) {
    m_values = values;
    m_choices = choices;
    bool relayoutNeeded = false;
    for (auto& control : m_allControls) {
        const bool hadImage = control->imageValue;
        refresh(*control);
        relayoutNeeded =
            relayoutNeeded || (control->kind == Kind::Button && hadImage != control->imageValue);
    }
    // Whether a button holds a picture decides its height.
    if (relayoutNeeded)
        relayout();
}

bool LegacyForm::enabled(const Control& c) const {
    const QVariant given = m_values.value(key(c.name, ".enabled"));
    if (given.typeId() == QMetaType::Bool)
        return given.toBool();
    return !formvalue::isFalse(props(c.name).value(QLatin1String("Enabled")));
}

QPixmap LegacyForm::picture(const QString& path, bool stale) {
    if (path.isEmpty())
        return {};
    // Lamps flip often: each picture is loaded and greyed once per form.
    const QString id = stale ? QStringLiteral(":stale/") + path : path;
    auto found = m_pictures.constFind(id);
    if (found != m_pictures.constEnd())
        return *found;
    QPixmap loaded =
        stale ? picture(path, false) : QPixmap(m_assetFolder + QLatin1Char('/') + path);
    if (stale && !loaded.isNull())
        loaded = greyed(loaded);
    m_pictures.insert(id, loaded);
    return loaded;
}

QPixmap LegacyForm::glyph(bool right) {
    const QString id = right ? QStringLiteral(":glyph/right") : QStringLiteral(":glyph/left");
    auto found = m_pictures.constFind(id);
    if (found != m_pictures.constEnd())
        return *found;
    // A broad arrow on a 64-pixel square; the button scales it down to fit.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath arrow;
    arrow.moveTo(8, 24);
    arrow.lineTo(34, 24);
    arrow.lineTo(34, 10);
    arrow.lineTo(58, 32);
    arrow.lineTo(34, 54);
    arrow.lineTo(34, 40);
    arrow.lineTo(8, 40);
    arrow.closeSubpath();
    if (!right)
        painter.setTransform(QTransform(-1, 0, 0, 1, 64, 0));
    painter.fillPath(arrow, QColor::fromRgba(kGlyphColor));
    painter.end();
    m_pictures.insert(id, pixmap);
    return pixmap;
}

void LegacyForm::refresh(Control& c) {
    const QString& name = c.name;
    const QJsonObject& p = props(name);
    const bool on = enabled(c);
    const bool hasValue = m_values.contains(name);
    const QVariant value = m_values.value(name);
    const auto valueText = [&] {
        return hasValue ? formvalue::text(value) : formvalue::text(p.value(QLatin1String("Text")));
    };

    // An old value says so when hovered, before why the control is off: a
    // lamp is always off, but whether it is current is what matters.
    const QVariant staleTip = m_values.value(key(name, ".stale"));
    const bool stale = staleTip.typeId() == QMetaType::QString;
    const bool staleChanged = stale != c.stale;
    c.stale = stale;
    const QVariant unavailable = m_values.value(key(name, ".unavailable"));
    const QString tip = stale                                        ? staleTip.toString()
                        : unavailable.typeId() == QMetaType::QString ? unavailable.toString()
                                                                     : QString();
    if (c.widget->toolTip() != tip)
        c.widget->setToolTip(tip);

    m_refreshing = true;
    switch (c.kind) {
    case Kind::Text: {
        const QString text = valueText();
        if (c.line && c.line->text() != text)
            c.line->setText(text); // leaves the caret after the last character
        if (c.lines && c.lines->toPlainText() != text) {
            c.lines->setPlainText(text);
            c.lines->moveCursor(QTextCursor::End);
        }
        if (staleChanged)
            setInk(c.widget, stale ? QColor::fromRgba(legacy::kDisabledText)
                                   : formvalue::color(p.value(QLatin1String("ForeColor")),
                                                      QColor(Qt::black)));
        if (c.widget->isEnabled() != on)
            c.widget->setEnabled(on);
        break;
    }
    case Kind::Check: {
        const bool checked = value.typeId() == QMetaType::Bool
                                 ? value.toBool()
                                 : formvalue::isTrue(p.value(QLatin1String("Checked")));
        if (c.check->isChecked() != checked)
            c.check->setChecked(checked);
        if (c.widget->isEnabled() != on)
            c.widget->setEnabled(on);
        break;
    }
    case Kind::Dropdown: {
        QStringList items;
        auto chosen = m_choices.constFind(name);
        if (chosen != m_choices.constEnd()) {
            items = *chosen;
        } else {
            for (const QJsonValue& item : p.value(QLatin1String("Items")).toArray())
                items.append(formvalue::text(item));
        }
        const QString current = hasValue ? formvalue::text(value) : QString();
        c.dropdown->setItems(items);
        c.dropdown->setSelectedIndex(hasValue ? int(items.indexOf(current)) : -1);
        // A current value outside the list still shows, as the hint.
        c.dropdown->setHint(hasValue ? current : items.value(0));
        if (c.widget->isEnabled() != on)
            c.widget->setEnabled(on);
        break;
    }
    case Kind::Button: {
        const QString imageKey = key(name, ".image");
        c.imageValue = m_values.contains(imageKey);
        QString path;
        if (name == QLatin1String("cw_bt") || name == QLatin1String("right_go_bt"))
            path = QStringLiteral(":glyph/right");
        else if (name == QLatin1String("ccw_bt") || name == QLatin1String("left_go_bt"))
            path = QStringLiteral(":glyph/left");
        else if (c.imageValue)
            path = formvalue::imagePath(m_values.value(imageKey), true);
        else if (p.contains(QLatin1String("Image")))
            path = formvalue::imagePath(p.value(QLatin1String("Image")).toVariant(), true);
        else
            path =
                formvalue::imagePath(p.value(QLatin1String("BackgroundImage")).toVariant(), true);
        if (path != c.picturePath || staleChanged) {
            c.picturePath = path;
            const QPixmap shown = path.startsWith(QLatin1String(":glyph/"))
                                      ? glyph(path.endsWith(QLatin1String("right")))
                                      : picture(path, stale);
            if (path.isEmpty()) {
                c.button->setIcon(QIcon());
            } else if (shown.isNull()) {
                // A picture that cannot be loaded draws nothing: no label either.
                QPixmap blank(1, 1);
                blank.fill(Qt::transparent);
                c.button->setIcon(QIcon(blank));
            } else if (path.startsWith(QLatin1String(":glyph/"))) {
                c.button->setIcon(QIcon(shown));
            } else {
                // A picture tells a state (a lamp, a switch): it keeps its
                // colours on a button that only shows, instead of greying out.
                QIcon icon(shown);
                icon.addPixmap(shown, QIcon::Disabled);
                c.button->setIcon(icon);
            }
        }
        if (c.widget->isEnabled() != on)
            c.widget->setEnabled(on);
        break;
    }
    case Kind::Progress: {
        bool ok = false;
        double fraction = valueText().trimmed().toDouble(&ok);
        if (!ok || std::isnan(fraction))
            fraction = 0;
        c.progress->setFraction(qBound(0.0, fraction, 1.0));
        break;
    }
    case Kind::Picture: {
        const QVariant reference = hasValue ? value : p.value(QLatin1String("Image")).toVariant();
        const QString path = formvalue::imagePath(reference, false);
        if (path != c.picturePath || staleChanged) {
            c.picturePath = path;
            c.pictureBox->setPicture(picture(path, stale));
        }
        break;
    }
    case Kind::Label: {
        // A label is its description's caption; only N".caption" replaces
        // it (a unit that does not apply to what the field beside it shows).
        // Plain values never reach a label.
        if (auto* label = qobject_cast<LegacyFormLabel*>(c.widget)) {
            const QVariant caption = m_values.value(key(name, ".caption"));
            const QString text = caption.typeId() == QMetaType::QString
                                     ? caption.toString()
                                     : formvalue::text(p.value(QLatin1String("Text")));
            if (label->text() != text)
                label->setText(text);
        }
        break;
    }
    default:
        break;
    }
    m_refreshing = false;
}

void LegacyForm::changed(const QString& name, const QVariant& value, bool thenAction) {
    // The owner may replace this form from inside its callback.
    QPointer<LegacyForm> alive(this);
    if (onChanged)
        onChanged(name, value);
    if (thenAction && alive && onAction)
        onAction(name);
}
