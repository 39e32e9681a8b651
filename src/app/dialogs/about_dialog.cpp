/*
 * Builds a small modal dialog with the icon, name, tagline and running version, and shows it as an
 * awaitable step. The coroutine opens the dialog without a nested event loop, suspends until it
 * has closed and then has it deleted. Texts are picked in the language current while the dialog is
 * built, so an open dialog keeps its words.
 */
#include "app/dialogs/about_dialog.h"

#include "app/dialogs/dialog_closing.h"
#include "ui/legacy_controls.h"
#include "workbench/version.h"
#include "workbench/workbench_state.h"

#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 64;
constexpr int kTitlePixelSize = 18;
constexpr int kSmallPixelSize = 11;

QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QDialog* makeAboutDialog(WorkbenchState& state, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("aboutDialog"));
    dialog->setModal(true);
    dialog->setWindowTitle(state.tr(QStringLiteral("About"), QStringLiteral("프로그램 정보")));

    auto* icon = makeLabel(QStringLiteral("aboutIcon"), QString(), dialog);
    const QPixmap picture(
        QDir(state.dataFolder()).filePath(QStringLiteral("assets/branding/molvane_icon.png")));
    // Without its picture the dialog still tells what it must; the icon's
    // place just stays empty.
    if (!picture.isNull())
        icon->setPixmap(
            picture.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setFixedSize(kIconSize, kIconSize);

    auto* title = makeLabel(QStringLiteral("aboutTitle"), QStringLiteral("Molvane"), dialog);
    QFont titleFont = title->font();
    titleFont.setPixelSize(kTitlePixelSize);
    titleFont.setBold(true);
    title->setFont(titleFont);

    // The product's own line reads the same in both languages.
    auto* tagline = makeLabel(QStringLiteral("aboutTagline"),
                              QStringLiteral("Motor Drive Tuning & Diagnostics"), dialog);
    auto* version = makeLabel(
        QStringLiteral("aboutVersion"),
        state.tr(QStringLiteral("Version "), QStringLiteral("버전 ")) + molvaneVersion(), dialog);
    QFont smallFont = version->font();
    smallFont.setPixelSize(kSmallPixelSize);
    version->setFont(smallFont);
    // Lets the version be marked with the mouse and copied, for example into a message.
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* close = acceptButton(dialog, QStringLiteral("closeButton"),
                               state.tr(QStringLiteral("Close"), QStringLiteral("닫기")));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title);
    texts->addWidget(tagline);
    texts->addWidget(version);
    // Takes up the height left over where the icon is taller than the three lines, which keeps the
    // texts together at the top.
    texts->addStretch(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // The dialog takes its size from the layout's hint and cannot be resized by hand, so the words
    // of either language fit without a width being set here.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return dialog;
}

} // namespace

QCoro::Task<void> about(WorkbenchState& state, QWidget* parent) {
    // Guarded because the parent may destroy the dialog during the wait; the pointer is then null
    // and the deletion below is skipped.
    QPointer<QDialog> dialog = makeAboutDialog(state, parent);
    dialog->open();
    co_await untilClosed(dialog);
    // deleteLater rather than delete, since the coroutine may resume from within one of the
    // dialog's own signals.
    if (dialog)
        dialog->deleteLater();
}
