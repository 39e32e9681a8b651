/*
 * Asks for a product kind and whether to open a project file, and returns both as one choice
 * without changing the workbench. makeWizard builds the dialog as a plain QDialog, so
 * projectWizardDialog gets the answers back by looking up the button group and the check box by
 * object name after closing. Those names must therefore stay the same in both functions.
 */
#include "app/dialogs/project_wizard_dialog.h"

#include "app/dialogs/dialog_closing.h"
#include "ui/legacy_controls.h"
#include "workbench/workbench_state.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr int kDialogWidth = 450;

// A radio entry that takes a tap anywhere on its row, not only on the mark
// and the words.
class KindEntry : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};
constexpr int kEntryHeight = 36;

QDialog* makeWizard(WorkbenchState& state, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("projectWizardDialog"));
    dialog->setModal(true);
    dialog->setWindowTitle(
        state.tr(QStringLiteral("Project Wizard"), QString::fromUtf8("프로젝트 설정")));
    dialog->setFixedWidth(kDialogWidth);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(4);

    // One radio entry per kind, in the order the products are usually met.
    auto* kinds = new QButtonGroup(dialog);
    kinds->setObjectName(QStringLiteral("projectKinds"));
    kinds->setExclusive(true);
    for (const ProjectKind& kind : kProjectKinds) {
        const QString product = QString::fromLatin1(kind.product);
        auto* entry = new KindEntry(
            state.tr(QString::fromUtf8(kind.english), QString::fromUtf8(kind.korean)), dialog);
        entry->setObjectName(QStringLiteral("projectKind_") + product);
        // Carries the product identifier with the button, so the result does not depend on the
        // translated caption.
        entry->setProperty("product", product);
        entry->setMinimumHeight(kEntryHeight);
        // If the workbench's product is not among the kinds, no entry starts checked.
        entry->setChecked(product == state.product);
        kinds->addButton(entry);
        layout->addWidget(entry);
    }

    layout->addSpacing(8);
    auto* openFile = new QCheckBox(
        state.tr(QStringLiteral("Open Project File"), QString::fromUtf8("기존 프로젝트 파일 열기")),
        dialog);
    openFile->setObjectName(QStringLiteral("openProjectFileBox"));
    openFile->setChecked(false);
    layout->addWidget(openFile);
    layout->addSpacing(12);

    auto* finish = acceptButton(dialog, QStringLiteral("finishButton"),
                                state.tr(QStringLiteral("Finish"), QString::fromUtf8("완료")));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(finish);
    layout->addLayout(buttons);
    return dialog;
}

} // namespace

QCoro::Task<std::optional<ProjectChoice>> projectWizardDialog(WorkbenchState& state,
                                                              QWidget* parent) {
    // Guards against the parent being destroyed during the wait, which deletes the dialog too; its
    // children may be looked up only after the null check below.
    QPointer<QDialog> dialog = makeWizard(state, parent);
    dialog->open();
    co_await untilClosed(dialog);
    if (!dialog)
        co_return std::nullopt;
    std::optional<ProjectChoice> choice;
    if (dialog->result() == QDialog::Accepted) {
        // Starts from the workbench's own product, which stands when checkedButton() is null
        // because no entry was ever checked.
        choice = ProjectChoice{state.product, false};
        // The kind shown checked when the dialog opened is the workbench's;
        // a catalog product the wizard does not list keeps it unchanged.
        const auto* kinds = dialog->findChild<QButtonGroup*>(QStringLiteral("projectKinds"));
        if (kinds && kinds->checkedButton())
            choice->product = kinds->checkedButton()->property("product").toString();
        choice->openFile =
            dialog->findChild<QCheckBox*>(QStringLiteral("openProjectFileBox"))->isChecked();
    }
    // Done last, after the answers have been read from the child widgets; a cancelled dialog is
    // released here as well.
    dialog->deleteLater();
    co_return choice;
}
