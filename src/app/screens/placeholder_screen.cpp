/*
 * Fills one centred label with a sentence built from the route's title in the current language, at
 * construction and on each refresh().
 */
#include "app/screens/placeholder_screen.h"

#include "app/frame/frame_widgets.h"
#include "workbench/routes.h"
#include "workbench/workbench_state.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(WorkbenchState& state, QString route, QWidget* parent)
    : WorkScreen(state, parent), m_route(std::move(route)), m_text(new QLabel(this)) {
    // Uses m_route because the route parameter has already been moved from.
    setObjectName(QStringLiteral("placeholder_") + m_route);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    // Within the constructor this virtual call runs this class's own version.
    refresh();
}

void PlaceholderScreen::refresh() {
    const QString title = routeTitle(m_route, m_state.english());
    // Both translations need %1, as the title goes in after the language is chosen.
    setTextIfChanged(m_text,
                     m_state
                         .tr(QStringLiteral("%1 is not available in this version yet."),
                             QString::fromUtf8("%1 화면은 이 버전에서 아직 제공되지 않습니다."))
                         .arg(title));
}

QString PlaceholderScreen::text() const {
    return m_text->text();
}
