// How a form is used from the keyboard and by assistive tools: the order Tab
// takes through its controls, and the name each control is announced by.
#include "ui/legacy_form.h"

#include "ui/legacy_form_parts.h"
#include "ui/legacy_form_values.h"
#include "ui/reading_order.h"

#include <QHash>
#include <QRectF>

#include <algorithm>

using formparts::Kind;

namespace {

// The size of a control the description gives none, as the layout takes it.
const QSizeF kDefaultControlSize(100, 25);
// Controls and their labels do not always line up to the unit.
constexpr qreal kSlack = 4;

bool focusable(Kind kind) {
    return kind == Kind::Text || kind == Kind::Dropdown || kind == Kind::Button ||
           kind == Kind::Check;
}

// A caption a person can say: glyphs such as "⏻", "▶" or "…" are not one.
bool sayable(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

} // namespace

void LegacyForm::nameControls() {
    const auto caption = [this](const QString& name) {
        return formvalue::text(props(name).value(QLatin1String("Text"))).trimmed();
    };
    // Where the description puts a control, before docking and scaling: labels
    // and their controls are matched as the designer placed them.
    const auto designed = [this](const QString& name) {
        const QJsonObject& p = props(name);
        const QSizeF location =
            formvalue::dimensions(p.value(QLatin1String("Location")), QSizeF(0, 0));
        return QRectF(QPointF(location.width(), location.height()),
                      formvalue::dimensions(p.value(QLatin1String("Size")), kDefaultControlSize));
    };
    QHash<QString, const Control*> byName;
    for (const auto& control : m_allControls)
        byName.insert(control->name, control.get());
    const auto labelText = [&](const QString& name) {
        const Control* label = byName.value(name);
        return label && label->kind == Kind::Label ? caption(name) : QString();
    };

    for (const auto& canvas : m_allCanvases) {
        QList<const Control*> labels;
        for (const Control* child : canvas->children)
            if (child->kind == Kind::Label && sayable(caption(child->name)))
                labels.append(child);
        // A group box names what stands inside it when nothing nearer does.
        const Control* container = byName.value(canvas->container);
        const QString group =
            container && container->kind == Kind::Group ? caption(container->name) : QString();

        for (const Control* c : canvas->children) {
            if (!focusable(c->kind))
                continue;
            // A button or check box is announced by its own text.
            if ((c->kind == Kind::Button || c->kind == Kind::Check) && sayable(caption(c->name)))
                continue;
            // The form's own pairing first: "speed_tb" is labelled by
            // "speed_tb_lb" and has its unit in "speed_tb_unit".
            QString name = labelText(c->name + QStringLiteral("_lb"));
            if (name.isEmpty()) {
                // Else what stands left of it on its row, and the heading of
                // its column above: "IN 1" and "Function".
                const QRectF box = designed(c->name);
                const Control* row = nullptr;
                const Control* column = nullptr;
                for (const Control* label : labels) {
                    const QRectF at = designed(label->name);
                    const bool sameRow =
                        at.center().y() >= box.top() && at.center().y() <= box.bottom();
                    if (sameRow && at.right() <= box.left() + kSlack &&
                        (!row || at.right() > designed(row->name).right()))
                        row = label;
                    const bool sameColumn =
                        box.center().x() >= at.left() && box.center().x() <= at.right();
                    if (sameColumn && at.bottom() <= box.top() + kSlack &&
                        (!column || at.bottom() > designed(column->name).bottom()))
                        column = label;
                }
                QStringList parts;
                if (row)
                    parts.append(caption(row->name));
                if (column)
                    parts.append(caption(column->name));
                name = parts.join(QLatin1Char(' '));
            }
            const QString unit = labelText(c->name + QStringLiteral("_unit"));
            if (!name.isEmpty() && !unit.isEmpty())
                name += QStringLiteral(" (") + unit + QLatin1Char(')');
            if (name.isEmpty())
                name = group;
            if (!name.isEmpty())
                c->widget->setAccessibleName(name);
        }
    }
}

void LegacyForm::chainTabs() {
    // Every control, enabled or not, so that one enabled later still comes
    // in its place.
    readingorder::chain(readingorder::tabStops(m_content, readingorder::Stops::all));
}
