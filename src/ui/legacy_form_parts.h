#pragma once

// What the form's two source files share: the kinds of control and the
// records of the widgets built for a description. Not for use outside the form.

#include "ui/legacy_form.h"

#include <QString>

class LegacyButton;
class LegacyCheckRow;
class LegacyDropdown;
class LegacyPicture;
class LegacyProgressBar;
class LegacyTabButton;
class QLineEdit;
class QPlainTextEdit;

namespace formparts {

enum class Kind {
    Split,
    Tabs,
    Group,
    Label,
    Text,
    Check,
    Dropdown,
    Button,
    Progress,
    Picture,
    Tree,
    Grid,
    ToolStrip,
    Panel
};

inline QString key(const QString& name, const char* suffix) {
    return name + QLatin1String(suffix);
}

} // namespace formparts

struct LegacyForm::Control {
    QString name;
    QString type;
    formparts::Kind kind = formparts::Kind::Panel;
    QWidget* widget = nullptr;
    QSizeF size;

    Canvas* canvas = nullptr; // panels and group boxes
    Canvas* panel1 = nullptr; // split containers
    Canvas* panel2 = nullptr;
    std::vector<Canvas*> pages; // tab controls
    std::vector<LegacyTabButton*> tabs;
    std::vector<Control*> stripItems; // tool strips

    QLineEdit* line = nullptr;
    QPlainTextEdit* lines = nullptr;
    LegacyCheckRow* check = nullptr;
    LegacyDropdown* dropdown = nullptr;
    LegacyButton* button = nullptr;
    LegacyProgressBar* progress = nullptr;
    LegacyPicture* pictureBox = nullptr;

    QString picturePath;     // what the button or picture box shows now
    bool imageValue = false; // values held N".image" at the last refresh
    bool stale = false;      // drawn as a last known value (N".stale") now
};

struct LegacyForm::Canvas {
    QString container;
    QWidget* widget = nullptr;
    std::vector<Control*> children; // description order; hidden ones left out
};
