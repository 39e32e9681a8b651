/*
 * Turns a JSON form description into a tree of Qt widgets and lays it out inside a scroll area.
 * The constructor checks the description, builds the tree by buildCanvas and buildControl calling
 * each other, and then refreshes, names and places the controls. Layout follows the same tree
 * through layoutCanvas and layoutControl, works in the description's own units, and turns to
 * pixels mainly in place(). A resize or a tab change only repeats layout and builds nothing new.
 * Both passes read properties through the cache behind props(), while user input leaves through
 * changed(), onAction and onPress.
 */
#include "ui/legacy_form.h"

#include "core/errors.h"
#include "files/form_description.h"
#include "ui/legacy_controls.h"
#include "ui/legacy_form_parts.h"
#include "ui/legacy_form_values.h"
#include "ui/legacy_form_widgets.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>

#include <cmath>

using formparts::key;
using formparts::Kind;
using formvalue::Dock;

namespace {

// The designer's kind decides the drawing; the first match in this order wins.
Kind kindOf(const QString& type) {
    // Keeps what follows the last dot, so "Forms.TextBox" becomes "TextBox". Without a dot
    // lastIndexOf gives -1, mid(0) follows, and the whole type is used.
    const QString kind = type.mid(type.lastIndexOf(QLatin1Char('.')) + 1);
    const auto has = [&](const char* part) { return kind.contains(QLatin1String(part)); };
    if (has("SplitContainer"))
        return Kind::Split;
    if (has("TabControl"))
        return Kind::Tabs;
    if (has("GroupBox"))
        return Kind::Group;
    if (has("Label"))
        return Kind::Label;
    if (has("TextBox") || has("DomainUpDown") || has("NumericUpDown"))
        return Kind::Text;
    // Must stay above the "Button" test, because "RadioButton" contains "Button" too.
    if (has("CheckBox") || has("RadioButton"))
        return Kind::Check;
    if (has("ComboBox"))
        return Kind::Dropdown;
    // Standing before the "ToolStrip" test, this makes a "ToolStripButton" a button; a plain
    // "ToolStrip" falls through to its own case below.
    if (has("Button"))
        return Kind::Button;
    if (has("ProgressBar"))
        return Kind::Progress;
    if (has("PictureBox"))
        return Kind::Picture;
    if (has("TreeView"))
        return Kind::Tree;
    if (has("DataGridView"))
        return Kind::Grid;
    if (has("ToolStrip"))
        return Kind::ToolStrip;
    // An unknown or empty type becomes a plain container, so its children are still built.
    return Kind::Panel;
}

// These sizes, like the constants below, are in the description's units; kScale is applied when
// they are turned into pixels.
const QSizeF kDefaultFormSize(980, 640);
const QSizeF kDefaultControlSize(100, 25);
constexpr qreal kOneLineHeight = 35;
constexpr qreal kTabHeaderHeight = 28;
constexpr qreal kCheckBoxSide = 21;
constexpr QSizeF kStripItemSize(100, 30);
constexpr qreal kStripSpacing = 4;

// A null colour switches the fill off, so whatever lies behind the widget shows through. The
// pointer is read only during the call, so callers may pass the address of a local.
void setBackground(QWidget* widget, const QColor* color) {
    widget->setAutoFillBackground(color != nullptr);
    if (color) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, *color);
        widget->setPalette(palette);
    }
}

// Placed widgets take the rectangle the layout gives them, whatever their own
// preferred height.
void freeSize(QWidget* widget) {
    // setGeometry() keeps a widget within its minimum and maximum size, so a height fixed by the
    // input decoration would otherwise override the rectangle from place().
    widget->setMinimumSize(0, 0);
    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

} // namespace

// The constructor runs this same check before it reads any member of the description.
void LegacyForm::check(const QJsonObject& form) {
    checkFormDescription(form);
}

// The order matters: m_controls and m_language must be set before the first props() call, since
// merged results are cached, and m_dpi before any control is built, since font sizes divide by it.
LegacyForm::LegacyForm(QJsonObject form, bool english, QString assetFolder, QWidget* parent)
    : QWidget(parent), m_assetFolder(std::move(assetFolder)) {
    check(form);
    m_controls = formObjectMember(form, "controls");
    m_language = formObjectMember(form, english ? "english" : "korean");

    const QJsonObject& form0 = props(QStringLiteral("$this"));
    // ClientSize wins over Size; Size is read only when ClientSize is absent or null, and
    // kDefaultFormSize is the fallback handed to the parser.
    const QJsonValue clientSize = form0.value(QLatin1String("ClientSize"));
    m_designSize = formvalue::dimensions(clientSize.isUndefined() || clientSize.isNull()
                                             ? form0.value(QLatin1String("Size"))
                                             : clientSize,
                                         kDefaultFormSize);
    // A screen that reports no resolution counts as 96, which keeps the font size divisions away
    // from zero.
    m_dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("legacyFormScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // relayout() sizes the content widget itself, so the scroll area must not resize it as well.
    m_scroll->setWidgetResizable(false);
    // Tab goes from control to control; the area scrolls to the one that
    // takes the focus, so it need not be a stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // Made without a parent because setWidget() takes ownership of it.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("$this"));
    m_scroll->setWidget(m_content);

    // The names of the containers now being built, outermost first; the builders use it to stop a
    // description that contains itself.
    QStringList path{QStringLiteral("$this")};
    m_root = buildCanvas(QStringLiteral("$this"), m_content, path);
    // Runs after the whole tree exists, so m_allControls is complete before the first refresh.
    for (auto& control : m_allControls)
        refresh(*control);
    nameControls();
    relayout();
}

LegacyForm::~LegacyForm() = default;

// --- description ---------------------------------------------------------

QJsonObject LegacyForm::node(const QString& name) const {
    // An unknown name gives an empty object, so callers read undefined values instead of having to
    // test for the node.
    return m_controls.value(name).toObject();
}

// Lays the chosen language's entries over the control's own properties and caches the result, so
// later changes to m_controls or m_language would not show for a name already asked for. The
// returned reference points into m_props.
const QJsonObject& LegacyForm::props(const QString& name) const {
    auto found = m_props.find(name);
    if (found != m_props.end())
        return *found;
    QJsonObject merged = node(name).value(QLatin1String("props")).toObject();
    const QJsonObject over = m_language.value(name).toObject();
    // The language wins member by member: {"Text": "A", "Size": s} with an override {"Text": "B"}
    // gives Text "B" and keeps Size s. A nested object is replaced whole, not merged.
    for (auto it = over.begin(); it != over.end(); ++it)
        merged.insert(it.key(), it.value());
    return *m_props.insert(name, merged);
}

// The order of the description is kept, because stacking and docking both depend on it.
QStringList LegacyForm::children(const QString& name) const {
    QStringList names;
    const QJsonArray list = node(name).value(QLatin1String("children")).toArray();
    for (const QJsonValue& entry : list)
        names.append(formvalue::text(entry));
    return names;
}

QString LegacyForm::type(const QString& name) const {
    return formvalue::text(node(name).value(QLatin1String("type")));
}

// --- building ------------------------------------------------------------

LegacyForm::Canvas* LegacyForm::buildCanvas(const QString& container, QWidget* widget,
                                            QStringList& path) {
    // Builds the children of one container into a widget the caller has already made. Positions
    // are not set here; layoutCanvas does that later from the same list.
    auto canvas = std::make_unique<Canvas>();
    canvas->container = container;
    canvas->widget = widget;
    // A group box gets no fill of its own, so the background of its parent shows through.
    if (type(container).contains(QLatin1String("GroupBox"))) {
        setBackground(widget, nullptr);
    } else {
        const QColor back = formvalue::color(props(container).value(QLatin1String("BackColor")),
                                             QColor::fromRgba(formvalue::kControlColor));
        setBackground(widget, &back);
    }
    for (const QString& child : children(container)) {
        // A control whose merged properties hide it is not built at all, so there is no widget
        // that could be shown later. The language entries can hide a control too.
        if (formvalue::isFalse(props(child).value(QLatin1String("Visible"))))
            continue;
        // A control listed inside itself would never end.
        if (path.contains(child))
            continue;
        // The name stays on the path only while its own subtree is built. A name listed under two
        // separate branches is therefore built twice, and only a name found among its own
        // ancestors is skipped.
        path.append(child);
        canvas->children.push_back(buildControl(child, widget, path));
        path.removeLast();
    }
    // The first child of the description lies on top.
    for (auto it = canvas->children.rbegin(); it != canvas->children.rend(); ++it)
        (*it)->widget->raise();
    // The list owns the canvas, and the returned pointer goes to the heap object, so it stays
    // valid while the list grows. Nested canvases are stored before the one that holds them.
    m_allCanvases.push_back(std::move(canvas));
    return m_allCanvases.back().get();
}

void LegacyForm::applyTextStyle(QWidget* widget, const QString& name) const {
    const QJsonObject& p = props(name);
    QFont font = widget->font();
    // Converts pixels to points with 72 / dpi: before kScale, a text size of 16 at 96 dpi gives 16
    // * 72 / 96 = 12 points.
    font.setPointSizeF(formvalue::textSize(p.value(QLatin1String("Font"))) * kScale * 72.0 / m_dpi);
    widget->setFont(font);
    const QColor fore = formvalue::color(p.value(QLatin1String("ForeColor")), Qt::black);
    QPalette palette = widget->palette();
    // ForeColor goes only to the active and inactive groups; the disabled group gets the shared
    // grey below, so a coloured label still greys out.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, fore);
        palette.setColor(group, QPalette::Text, fore);
        palette.setColor(group, QPalette::ButtonText, fore);
    }
    const QColor grey = QColor::fromRgba(legacy::kDisabledText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, grey);
    palette.setColor(QPalette::Disabled, QPalette::Text, grey);
    widget->setPalette(palette);
}

LegacyForm::Control* LegacyForm::buildControl(const QString& name, QWidget* parent,
                                              QStringList& path) {
    // m_allControls owns the control from here on. The signal handlers below capture the reference
    // c, which holds because the object is on the heap and does not move when the list grows; a
    // control must not be dropped from the list while its widget lives.
    auto owned = std::make_unique<Control>();
    Control& c = *owned;
    m_allControls.push_back(std::move(owned));
    c.name = name;
    c.type = type(name);
    c.kind = kindOf(c.type);
    const QJsonObject& p = props(name);
    const QString caption = formvalue::text(p.value(QLatin1String("Text")));

    switch (c.kind) {
    // The halves are canvases with description nodes of their own, not controls, so they are not
    // in m_allControls. Children listed directly under the split container are not read.
    case Kind::Split: {
        c.widget = new QWidget(parent);
        auto* first = new QWidget(c.widget);
        first->setObjectName(key(name, ".Panel1"));
        auto* second = new QWidget(c.widget);
        second->setObjectName(key(name, ".Panel2"));
        c.panel1 = buildCanvas(key(name, ".Panel1"), first, path);
        c.panel2 = buildCanvas(key(name, ".Panel2"), second, path);
        break;
    }
    case Kind::Tabs: {
        c.widget = new QWidget(parent);
        const QStringList pages = children(name);
        // c.tabs and c.pages must stay index for index the same, as showSelectedPage uses one
        // index for both.
        for (int i = 0; i < pages.size(); ++i) {
            const QString& page = pages[i];
            QString title = formvalue::text(props(page).value(QLatin1String("Text")));
            if (title.isEmpty())
                title = page;
            auto* tab = new LegacyTabButton(title, c.widget);
            tab->setObjectName(name + QStringLiteral(".tab") + QString::number(i));
            // The header takes its font and colour from the tab control, not from the page.
            applyTextStyle(tab, name);
            QObject::connect(tab, &QAbstractButton::clicked, this,
                             [this, name, i] { selectTab(name, i); });
            c.tabs.push_back(tab);
            auto* pageWidget = new QWidget(c.widget);
            pageWidget->setObjectName(page);
            if (path.contains(page)) {
                // A page that contains itself leaves a null entry, so the pages after it keep the
                // index of their tab.
                c.pages.push_back(nullptr);
                continue;
            }
            path.append(page);
            c.pages.push_back(buildCanvas(page, pageWidget, path));
            path.removeLast();
        }
        break;
    }
    case Kind::Group: {
        auto* group = new LegacyGroupFrame(parent);
        c.widget = group;
        // The style comes before adjustSize() because the caption's size depends on its font.
        applyTextStyle(group->caption(), name);
        group->caption()->setText(caption);
        group->caption()->setVisible(!caption.isEmpty());
        group->caption()->adjustSize();
        group->setScale(kScale);
        c.canvas = buildCanvas(name, group, path);
        // buildCanvas has just raised the children above the caption, so the caption must be
        // raised again after it.
        group->caption()->raise();
        break;
    }
    case Kind::Label: {
        auto* label = new LegacyFormLabel(parent);
        label->setText(caption);
        applyTextStyle(label, name);
        c.widget = label;
        break;
    }
    case Kind::Text: {
        const bool readOnly = formvalue::isTrue(p.value(QLatin1String("ReadOnly")));
        if (formvalue::isTrue(p.value(QLatin1String("Multiline")))) {
            c.lines = new QPlainTextEdit(parent);
            legacyInputDecoration(c.lines, legacy::kControlHeight, {}, readOnly);
            // Nobody types a tab into a drive's form: Tab moves on.
            c.lines->setTabChangesFocus(true);
            // textChanged also fires when the program sets the text, so m_refreshing has to be
            // checked here. The one-line field uses textEdited, which fires for user edits alone
            // and needs no such check.
            QObject::connect(c.lines, &QPlainTextEdit::textChanged, this, [this, &c] {
                if (!m_refreshing && c.lines->isEnabled())
                    changed(c.name, c.lines->toPlainText(), false);
            });
            c.widget = c.lines;
        } else {
            c.line = new QLineEdit(parent);
            legacyInputDecoration(c.line, legacy::kControlHeight, {}, readOnly);
            QObject::connect(c.line, &QLineEdit::textEdited, this, [this, &c](const QString& text) {
                if (c.line->isEnabled())
                    changed(c.name, text, false);
            });
            // Return sends the text again with true as the last argument, where typing sends
            // false. The field of several lines has no such step and sends false throughout.
            QObject::connect(c.line, &QLineEdit::returnPressed, this, [this, &c] {
                if (c.line->isEnabled())
                    changed(c.name, c.line->text(), true);
            });
            c.widget = c.line;
        }
        applyTextStyle(c.widget, name);
        break;
    }
    case Kind::Check: {
        c.check = new LegacyCheckRow(parent);
        c.check->setText(caption);
        c.check->setBoxSide(kCheckBoxSide * kScale);
        applyTextStyle(c.check, name);
        QObject::connect(c.check, &QAbstractButton::clicked, this, [this, &c] {
            if (c.check->isEnabled())
                changed(c.name, !c.check->isChecked(), true);
        });
        c.widget = c.check;
        break;
    }
    case Kind::Dropdown: {
        c.dropdown = new LegacyDropdown(parent);
        applyTextStyle(c.dropdown, name);
        c.dropdown->setTextColor(
            formvalue::color(p.value(QLatin1String("ForeColor")), QColor(Qt::black)));
        // textActivated comes from user choices alone, so a refresh of the items does not come
        // back here as a change.
        QObject::connect(c.dropdown, &QComboBox::textActivated, this,
                         [this, &c](const QString& item) {
                             if (c.dropdown->isEnabled())
                                 changed(c.name, item, true);
                         });
        c.widget = c.dropdown;
        break;
    }
    case Kind::Button: {
        QString label = caption;
        // Without a caption the name picks a symbol, and "enable" is tested before "go", so a name
        // holding both gets the first one.
        if (label.isEmpty()) {
            if (name.contains(QLatin1String("enable")))
                label = QStringLiteral("⏻");
            else if (name.contains(QLatin1String("go")))
                label = QStringLiteral("▶");
            else
                label = QStringLiteral("…");
        }
        c.button = new LegacyButton(label, parent);
        QFont font = c.button->font();
        // Buttons use the common text size, not the Font of the description: 12 pixels at 96 dpi
        // are 9 points before kScale.
        font.setPointSizeF(legacy::kTextPixelSize * kScale * 72.0 / m_dpi);
        c.button->setFont(font);
        QObject::connect(c.button, &QAbstractButton::clicked, this, [this, &c] {
            // onAction is looked up at the click, so it may be set after construction, and an
            // empty one is skipped.
            if (c.button->isEnabled() && onAction)
                onAction(c.name);
        });
        if (name == QLatin1String("cw_bt") || name == QLatin1String("ccw_bt")) {
            // Moving off the button while it is held, or disabling it, releases it too.
            QObject::connect(c.button, &QAbstractButton::pressed, this, [this, &c] {
                if (c.button->isEnabled() && onPress)
                    onPress(c.name, true);
            });
            // Unlike the press, the release is passed on without testing isEnabled(). Disabling a
            // held button emits released when it is already disabled, and a test would swallow the
            // matching false.
            QObject::connect(c.button, &QAbstractButton::released, this, [this, &c] {
                if (onPress)
                    onPress(c.name, false);
            });
        }
        c.widget = c.button;
        break;
    }
    case Kind::Progress:
        c.progress = new LegacyProgressBar(parent);
        c.widget = c.progress;
        break;
    case Kind::Picture:
        c.pictureBox = new LegacyPicture(parent);
        c.widget = c.pictureBox;
        break;
    case Kind::Tree:
        // A bare placeholder: it takes its place in the layout, but no children are built for it.
        c.widget = new QWidget(parent);
        break;
    case Kind::Grid: {
        c.widget = new QWidget(parent);
        const QColor white(Qt::white);
        setBackground(c.widget, &white);
        break;
    }
    // Strip items hang directly on the control without a canvas, so Location and Dock play no part
    // for them; layoutControl sets them in rows.
    case Kind::ToolStrip: {
        c.widget = new QWidget(parent);
        for (const QString& item : children(name)) {
            if (path.contains(item))
                continue;
            path.append(item);
            c.stripItems.push_back(buildControl(item, c.widget, path));
            path.removeLast();
        }
        break;
    }
    case Kind::Panel:
        // Without children there is no canvas, so c.canvas stays null and layoutControl has to
        // test it. The background is not set either, as buildCanvas does that.
        if (children(name).isEmpty()) {
            c.widget = new QWidget(parent);
        } else {
            c.widget = new QWidget(parent);
            c.canvas = buildCanvas(name, c.widget, path);
        }
        break;
    }
    c.widget->setObjectName(name);
    // Has to come after the switch, because the input decoration fixes a height while the control
    // is built.
    freeSize(c.widget);
    return &c;
}

// --- layout ----------------------------------------------------------------

QSize LegacyForm::sizeHint() const {
    return (m_designSize * kScale).toSize();
}

void LegacyForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
    relayout();
}

void LegacyForm::relayout() {
    // The drawing fills the area it is given and scrolls when the form is larger.
    // A scroll bar in one direction takes room from the other, so that is counted
    // before the size is settled.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    // Starts as if there were no scroll bars. With scale 1, a 980 by 640 design, a 990 by 600
    // window and a bar of 16, pass one finds the height too large and leaves 974 of width; pass
    // two then finds 980 too wide and leaves 584 of height; pass three changes nothing and stops.
    qreal availableWidth = width();
    qreal availableHeight = height();
    QSizeF canvas;
    for (int pass = 0; pass < 3; ++pass) {
        canvas = QSizeF(qMax(availableWidth / kScale, m_designSize.width()),
                        qMax(availableHeight / kScale, m_designSize.height()));
        // The half pixel of tolerance keeps a rounding difference from counting as overflow and
        // bringing up a bar.
        const bool sideways = qRound(canvas.width() * kScale) > availableWidth + 0.5;
        const bool upright = qRound(canvas.height() * kScale) > availableHeight + 0.5;
        const qreal nextWidth = width() - (upright ? bar : 0);
        const qreal nextHeight = height() - (sideways ? bar : 0);
        if (nextWidth == availableWidth && nextHeight == availableHeight)
            break;
        availableWidth = qMax<qreal>(0, nextWidth);
        availableHeight = qMax<qreal>(0, nextHeight);
    }
    m_content->resize(qRound(canvas.width() * kScale), qRound(canvas.height() * kScale));
    layoutCanvas(*m_root, canvas);
    chainTabs();
}

// Rounds the edges and derives the size from them, so neighbours meet without a gap. At scale 1, a
// box from 10.4 to 20.8 becomes 10 to 21, and the next one, starting at 20.8, starts at 21;
// rounding the width 10.4 to 10 would leave a pixel open.
void LegacyForm::place(QWidget* widget, const QRectF& r) const {
    const int left = qRound(r.left() * kScale);
    const int top = qRound(r.top() * kScale);
    const int right = qRound(r.right() * kScale);
    const int bottom = qRound(r.bottom() * kScale);
    widget->setGeometry(left, top, right - left, bottom - top);
}

// Places children from last to first, so the last docked child gets the outermost edge. In a
// canvas 100 high with children [fill, top] and a top 25 high, the top takes 0 to 25 first and the
// fill gets the remaining 75.
void LegacyForm::layoutCanvas(Canvas& canvas, QSizeF size) {
    const qreal cw = size.width();
    const qreal ch = size.height();
    qreal usedTop = 0, usedBottom = 0, usedLeft = 0, usedRight = 0;
    for (auto it = canvas.children.rbegin(); it != canvas.children.rend(); ++it) {
        Control& c = **it;
        const QJsonObject& p = props(c.name);
        const QSizeF designed =
            formvalue::dimensions(p.value(QLatin1String("Size")), kDefaultControlSize);
        const QSizeF location =
            formvalue::dimensions(p.value(QLatin1String("Location")), QSizeF(0, 0));
        qreal w = designed.width(), h = designed.height();
        // A negative top is pulled to 0, while a negative left is kept.
        qreal x = location.width(), y = qMax<qreal>(0, location.height());
        const qreal remainingWidth = cw - usedLeft - usedRight;
        const Dock dock = formvalue::dock(p.value(QLatin1String("Dock")));
        switch (dock) {
        // Takes what the docked children visited so far have left but uses up nothing itself, so a
        // later one in this loop can overlap it.
        case Dock::Fill:
            x = usedLeft;
            y = usedTop;
            w = remainingWidth;
            h = ch - usedTop - usedBottom;
            break;
        case Dock::Top:
            x = usedLeft;
            y = usedTop;
            w = remainingWidth;
            usedTop += h;
            break;
        case Dock::Bottom:
            x = usedLeft;
            y = ch - usedBottom - h;
            w = remainingWidth;
            usedBottom += h;
            break;
        case Dock::Left:
            x = usedLeft;
            y = usedTop;
            h = ch - usedTop - usedBottom;
            usedLeft += w;
            break;
        case Dock::Right:
            x = cw - usedRight - w;
            y = usedTop;
            h = ch - usedTop - usedBottom;
            usedRight += w;
            break;
        case Dock::None: {
            // One-line inputs and text buttons are drawn 35 tall, centred on
            // their designed box, so their text never sits cramped.
            const bool multiline = formvalue::isTrue(p.value(QLatin1String("Multiline")));
            const bool oneLineInput = (c.type.contains(QLatin1String("TextBox")) ||
                                       c.type.contains(QLatin1String("DomainUpDown")) ||
                                       c.type.contains(QLatin1String("NumericUpDown")) ||
                                       c.type.contains(QLatin1String("ComboBox"))) &&
                                      !multiline;
            // Buttons with a picture keep their designed box, whether the picture comes from the
            // description or from a value set at run time. So do square and upright ones, since w
            // > h is required.
            const bool textButton = c.type.contains(QLatin1String("Button")) &&
                                    !p.contains(QLatin1String("Image")) &&
                                    !p.contains(QLatin1String("BackgroundImage")) &&
                                    !m_values.contains(key(c.name, ".image")) && w > h;
            if (oneLineInput || textButton) {
                // Keeps the centre: a box at y 50 and 25 high moves to 45 and becomes 35 high,
                // centre 62.5 both times. A box taller than 35 shrinks the same way, and one at y
                // 0 may start above the canvas.
                y -= (kOneLineHeight - h) / 2;
                h = kOneLineHeight;
            }
            break;
        }
        }
        // Happens when docked neighbours have used up the room. The contents are not laid out
        // either, as there is no area to give them.
        if (w <= 0 || h <= 0) {
            c.widget->hide();
            continue;
        }
        place(c.widget, QRectF(x, y, w, h));
        c.widget->show();
        layoutControl(c, QSizeF(w, h));
    }
}

void LegacyForm::layoutControl(Control& c, QSizeF size) {
    // Remembered because a tab click calls showSelectedPage without a new layout pass and needs
    // the current size.
    c.size = size;
    const qreal w = size.width();
    const qreal h = size.height();
    const QJsonObject& p = props(c.name);
    switch (c.kind) {
    case Kind::Split: {
        const QJsonValue orientation = p.value(QLatin1String("Orientation"));
        // The number 0 or the text "Horizontal" puts the halves one above the other; anything
        // else, a missing value included, puts them side by side.
        const bool stacked = (orientation.isDouble() && orientation.toDouble() == 0) ||
                             orientation.toString() == QLatin1String("Horizontal");
        const qreal extent = stacked ? h : w;
        // A missing distance splits in the middle, and the result is held within the control. With
        // a width of 300, distance 100 and gap 4, the halves are 0 to 100 and 104 to 300; at
        // distance 298 the second would be -2 wide and is hidden.
        const qreal first = qBound<qreal>(
            0, formvalue::number(p.value(QLatin1String("SplitterDistance")), extent / 2), extent);
        const qreal gap = formvalue::number(p.value(QLatin1String("SplitterWidth")), 4);
        const QRectF one = stacked ? QRectF(0, 0, w, first) : QRectF(0, 0, first, h);
        const QRectF two = stacked ? QRectF(0, first + gap, w, h - first - gap)
                                   : QRectF(first + gap, 0, w - first - gap, h);
        for (const auto& [canvas, r] : {std::pair{c.panel1, one}, std::pair{c.panel2, two}}) {
            canvas->widget->setVisible(r.width() > 0 && r.height() > 0);
            if (r.width() > 0 && r.height() > 0) {
                place(canvas->widget, r);
                layoutCanvas(*canvas, r.size());
            }
        }
        break;
    }
    case Kind::Tabs: {
        int left = 0;
        const int headerHeight = qRound(kTabHeaderHeight * kScale);
        // These widths are already pixels, as the tab's font includes kScale, so they go to
        // setGeometry directly and not through place(). Two font heights are added as room around
        // the text.
        for (LegacyTabButton* tab : c.tabs) {
            const int tabWidth =
                tab->fontMetrics().horizontalAdvance(tab->text()) + 2 * tab->fontMetrics().height();
            tab->setGeometry(left, 0, tabWidth, headerHeight);
            left += tabWidth - 1; // neighbouring tabs share their border
        }
        showSelectedPage(c);
        break;
    }
    case Kind::Group:
    case Kind::Panel:
        if (c.canvas)
            layoutCanvas(*c.canvas, size);
        break;
    case Kind::ToolStrip: {
        qreal x = 0, y = 0;
        for (Control* item : c.stripItems) {
            // Starts a new row when the item would not fit: at width 250 the items go to x 0 and
            // 104, and the third, ending at 308, wraps to x 0, y 34. The x > 0 test keeps a strip
            // narrower than one item from opening with an empty row.
            if (x > 0 && x + kStripItemSize.width() > w) {
                x = 0;
                y += kStripItemSize.height() + kStripSpacing;
            }
            place(item->widget, QRectF(QPointF(x, y), kStripItemSize));
            item->widget->show();
            layoutControl(*item, kStripItemSize);
            x += kStripItemSize.width() + kStripSpacing;
        }
        break;
    }
    default:
        break;
    }
}

void LegacyForm::showSelectedPage(Control& c) {
    // With no pages the upper bound below would be -1, and there would be nothing to index.
    if (c.pages.empty())
        return;
    // The stored index is unchecked, so it is bounded here: 5 with three pages selects the last,
    // index 2.
    const int selected = qBound(0, m_selectedTabs.value(c.name, 0), int(c.pages.size()) - 1);
    for (size_t i = 0; i < c.pages.size(); ++i) {
        c.tabs[i]->setSelected(int(i) == selected);
        if (c.pages[i])
            c.pages[i]->widget->setVisible(int(i) == selected);
    }
    Canvas* page = c.pages[size_t(selected)];
    // The page gets what is left under the header, so a control 200 high leaves 172. Only the
    // selected page is laid out; the others wait until they are chosen.
    const QSizeF area(c.size.width(), c.size.height() - kTabHeaderHeight);
    if (!page)
        return;
    if (area.width() <= 0 || area.height() <= 0) {
        page->widget->hide();
        return;
    }
    place(page->widget, QRectF(QPointF(0, kTabHeaderHeight), area));
    layoutCanvas(*page, area);
}

int LegacyForm::selectedTab(const QString& tabControl) const {
    // Returns the stored index as it is, or 0 when none was stored; the bounding in
    // showSelectedPage is not written back.
    return m_selectedTabs.value(tabControl, 0);
}

// The choice is stored by name, so it outlasts later layouts and is kept even when no control has
// that name.
void LegacyForm::selectTab(const QString& tabControl, int index) {
    m_selectedTabs.insert(tabControl, index);
    // Goes through the whole list without stopping at the first match, because a name under two
    // branches has two controls. Each must lay out its newly shown page, which may have missed
    // earlier resizes while hidden.
    for (auto& control : m_allControls) {
        if (control->name == tabControl && control->kind == Kind::Tabs)
            showSelectedPage(*control);
    }
    chainTabs();
}
