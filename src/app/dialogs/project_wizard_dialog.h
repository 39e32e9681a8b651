#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;
class WorkbenchState;

// What the user settled on in the project wizard.
struct ProjectChoice {
    QString product;
    bool openFile = false;
};

// The project kinds the wizard offers, in the order it lists them.
struct ProjectKind {
    const char* product;
    const char* english;
    const char* korean;
};
inline constexpr ProjectKind kProjectKinds[] = {
    {"servo", "Servo", "서보 모터"},
    {"brushless", "BLDC", "브러시리스 모터"},
    {"wheel", "Wheel", "휠 구동 모터"},
};

// Shows the wizard, starting from the workbench's product with the file box
// off. The choice once "Finish" is pressed; none when the dialog is closed in
// any other way (or its window goes away first).
QCoro::Task<std::optional<ProjectChoice>> projectWizardDialog(WorkbenchState& state,
                                                              QWidget* parent);
