#pragma once

#include <QJsonObject>

// The screens drawn from ui.json: a form description is checked when the
// file loads, so that a mistyped entry is named at start rather than ending
// the program when its screen is drawn. Throws TypeError naming the control
// and what is wrong with it.
void checkFormDescription(const QJsonObject& form);

// A member of a form description that must be an object when present
// ("controls", "english", "korean"); empty when absent. Throws TypeError
// otherwise.
QJsonObject formObjectMember(const QJsonObject& form, const char* member);

// A colour value of a form description (an object with "argb" or "color", a
// list of numbers, or a name) is well formed: a list holds numbers only.
// Throws TypeError otherwise.
void checkFormColour(const QJsonValue& value);
