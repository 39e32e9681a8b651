/*
 * Checks a screen description before anything is drawn from it, by walking its JSON and throwing
 * TypeError at the first entry of the wrong shape. checkFormDescription fetches the control and
 * language tables through formObjectMember, checks the language entries, then lays each language's
 * overrides over a control's props and checks the result. Colours in that result go to
 * checkFormColour, whose error is caught and thrown again with the control's name. Nothing is
 * stored or returned, so a description that passes is used as it stands.
 */
#include "files/form_description.h"

#include "core/errors.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

} // namespace

QJsonObject formObjectMember(const QJsonObject& form, const char* member) {
    const QJsonValue value = form.value(QLatin1String(member));
    // A null member counts as absent, so callers can loop over the result without testing it
    // first.
    if (value.isUndefined() || value.isNull())
        return QJsonObject();
    if (!value.isObject())
        throw TypeError(QStringLiteral("Form description: \"%1\" must be an object")
                            .arg(QLatin1String(member)));
    return value.toObject();
}

void checkFormColour(const QJsonValue& value) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QJsonValue argb = object.value(QLatin1String("argb"));
        // "argb" wins only when it is a list; otherwise "color" is checked, whatever it holds. If
        // that is missing too, the undefined value passes as a non-list.
        checkFormColour(argb.isArray() ? argb : object.value(QLatin1String("color")));
        return;
    }
    if (!value.isArray())
        return;
    const QJsonArray list = value.toArray();
    for (const QJsonValue& entry : list) {
        // Only the type of each entry is checked: an empty list passes, as does a number of any
        // size.
        if (!entry.isDouble())
            throw TypeError(
                QStringLiteral("A colour list must hold numbers only, not %1")
                    .arg(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))));
    }
}

void checkFormDescription(const QJsonObject& form) {
    const QJsonObject controls = formObjectMember(form, "controls");
    const QJsonObject english = formObjectMember(form, "english");
    const QJsonObject korean = formObjectMember(form, "korean");
    // This has to come before the merge below, where toObject() would turn a mistyped entry into
    // an empty object and hide it. It also reaches entries whose key names no control.
    for (const QJsonObject& language : {english, korean}) {
        for (auto it = language.begin(); it != language.end(); ++it) {
            if (!it.value().isObject() && !it.value().isNull())
                throw TypeError(QStringLiteral("Form control %1: language entry must be an object")
                                    .arg(quoted(it.key())));
        }
    }
    for (auto it = controls.begin(); it != controls.end(); ++it) {
        const QString name = quoted(it.key());
        const QJsonObject control = it.value().toObject();
        const QJsonValue propsValue = control.value(QLatin1String("props"));
        if (!propsValue.isUndefined() && !propsValue.isNull() && !propsValue.isObject())
            throw TypeError(
                QStringLiteral("Form control %1: \"props\" must be an object").arg(name));
        const QJsonValue childList = control.value(QLatin1String("children"));
        if (!childList.isUndefined() && !childList.isNull() && !childList.isArray())
            throw TypeError(
                QStringLiteral("Form control %1: \"children\" must be a list").arg(name));
        for (const QJsonObject& language : {english, korean}) {
            // A copy for each language, with the language's value replacing the control's own. If
            // props hold a list for "Items" and the Korean entry holds a string, the English pass
            // succeeds and the Korean one throws.
            QJsonObject merged = propsValue.toObject();
            const QJsonObject over = language.value(it.key()).toObject();
            for (auto prop = over.begin(); prop != over.end(); ++prop)
                merged.insert(prop.key(), prop.value());
            const QJsonValue items = merged.value(QLatin1String("Items"));
            if (!items.isUndefined() && !items.isNull() && !items.isArray())
                throw TypeError(
                    QStringLiteral("Form control %1: \"Items\" must be a list").arg(name));
            for (const char* colour : {"BackColor", "ForeColor"}) {
                try {
                    checkFormColour(merged.value(QLatin1String(colour)));
                } catch (const TypeError& error) {
                    throw TypeError(QStringLiteral("Form control %1: \"%2\": %3")
                                        .arg(name, QLatin1String(colour), error.message()));
                }
            }
        }
    }
}
