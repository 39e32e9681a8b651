/*
 * Puts the state of the link and the drive into short English or Korean texts. linkView() reduces
 * the controller's flags to one LinkView, which tagText() and stateText() then turn into words, so
 * a caller works out the view first and hands it on. The power state takes a similar path, from
 * the stored statusword through shownPowerState() to powerStateName(). The two message functions
 * take their English from the error classes and keep only the Korean here. Nothing is remembered
 * between calls.
 */
#include "workbench/connection_words.h"

#include "core/errors.h"
#include "drive/drive_controller.h"
#include "workbench/workbench_state.h"

namespace connectionwords {

// The order of the tests decides which state wins: connected, then connecting, then a lost port. A
// port name still held by lostPort() therefore does not show while a new connection is being made
// or stands.
LinkView linkView(const DriveController& controller) {
    if (controller.connected()) {
        // Tested before responding(), so a simulated connection never reads as noResponse.
        if (controller.simulated())
            return LinkView::simulator;
        return controller.responding() ? LinkView::serial : LinkView::noResponse;
    }
    if (controller.connecting())
        return LinkView::connecting;
    return controller.lostPort().isEmpty() ? LinkView::offline : LinkView::portLost;
}

QString tagText(const WorkbenchState& state, LinkView view) {
    switch (view) {
    case LinkView::simulator:
        return state.tr(QStringLiteral("SIMULATOR"), QString::fromUtf8("시뮬레이터"));
    case LinkView::serial:
        return state.tr(QStringLiteral("SERIAL"), QString::fromUtf8("시리얼 통신"));
    case LinkView::noResponse:
        return state.tr(QStringLiteral("No response"), QString::fromUtf8("응답 없음"));
    case LinkView::connecting:
        return state.tr(QStringLiteral("CONNECTING"), QString::fromUtf8("연결 중"));
    case LinkView::portLost:
        return state.tr(QStringLiteral("PORT LOST"), QString::fromUtf8("포트 끊김"));
    case LinkView::offline:
        break;
    }
    // Shared by offline and by a value outside the enum. The switch has no default, so a compiler
    // can warn when a new LinkView lacks a case.
    return state.tr(QStringLiteral("OFFLINE"), QString::fromUtf8("연결 해제"));
}

QString stateText(const WorkbenchState& state, LinkView view) {
    switch (view) {
    case LinkView::simulator:
        return state.tr(QStringLiteral("Connect State: Simulator"),
                        QString::fromUtf8("통신: 시뮬레이터"));
    case LinkView::serial:
        return state.tr(QStringLiteral("Connect State:On"), QString::fromUtf8("통신: 연결됨"));
    case LinkView::noResponse:
        return state.tr(QStringLiteral("Connect State: No response"),
                        QString::fromUtf8("통신: 응답 없음"));
    case LinkView::connecting:
        return state.tr(QStringLiteral("Connect State: Connecting"),
                        QString::fromUtf8("통신: 연결 중"));
    case LinkView::portLost: {
        // The view carries no port name, so it is fetched here. The view should come from the same
        // moment, or the name may no longer belong to it.
        const QString port = state.controller()->lostPort();
        return state.tr(QStringLiteral("Connect State: Port %1 lost").arg(port),
                        QString::fromUtf8("통신: %1 포트 끊김").arg(port));
    }
    case LinkView::offline:
        break;
    }
    return state.tr(QStringLiteral("Connect State:Off"), QString::fromUtf8("통신: 연결 해제"));
}

QString powerStateName(const WorkbenchState& state, PowerState power) {
    switch (power) {
    case PowerState::notReadyToSwitchOn:
        return state.tr(QStringLiteral("Not ready to switch on"),
                        QString::fromUtf8("스위치 온 준비 안 됨"));
    case PowerState::switchOnDisabled:
        return state.tr(QStringLiteral("Switch on disabled"), QString::fromUtf8("스위치 온 금지"));
    case PowerState::readyToSwitchOn:
        return state.tr(QStringLiteral("Ready to switch on"),
                        QString::fromUtf8("스위치 온 준비 완료"));
    case PowerState::switchedOn:
        return state.tr(QStringLiteral("Switched on"), QString::fromUtf8("스위치 온"));
    case PowerState::operationEnabled:
        return state.tr(QStringLiteral("Operation enabled"), QString::fromUtf8("운전 가능"));
    case PowerState::quickStopActive:
        return state.tr(QStringLiteral("Quick stop active"), QString::fromUtf8("급정지 동작 중"));
    case PowerState::faultReactionActive:
        return state.tr(QStringLiteral("Fault reaction active"),
                        QString::fromUtf8("고장 대응 동작 중"));
    case PowerState::fault:
        break;
    }
    // Reached for fault, and for a value that matches no case.
    return state.tr(QStringLiteral("Fault"), QString::fromUtf8("고장"));
}

// The connection is tested first, so a statusword left from an earlier connection is not shown as
// the present state.
std::optional<PowerState> shownPowerState(const DriveController& controller) {
    if (!controller.connected())
        return std::nullopt;
    // Looked up with constFind() because 0 is a possible word: value() would return 0 for a
    // missing key too, and the two could not be told apart.
    const auto word = controller.values().constFind(QStringLiteral("604100"));
    if (word == controller.values().constEnd())
        return std::nullopt;
    return powerStateOf(*word);
}

QString portLostText(bool english, const QString& port, const QString& reason) {
    if (english)
        return PortLostError(port, reason).displayText();
    // Both texts go into one arg() call, which replaces the markers in a single pass. A "%2"
    // inside the port name stays as it is.
    return QString::fromUtf8("시리얼 포트 %1 연결이 끊어졌습니다(%2). 드라이브에 정지 명령을 "
                             "보낼 수 없었으니, 계속하기 전에 드라이브를 확인하십시오.")
        .arg(port, reason);
}

QString noResponseText(const WorkbenchState& state, const NoResponseError& error) {
    if (state.english())
        return error.displayText();
    // A drive that never answered points to wrong settings, so this text lists port, speed and ID
    // to check. One that fell silent had working settings, so the text below names only cable and
    // power.
    if (error.kind() == NoResponseError::Kind::neverAnswered)
        return QString::fromUtf8("%1 포트(%2 bps, ID %3)에서 드라이브가 응답하지 않습니다. 포트, "
                                 "통신 속도, 드라이브 ID가 드라이브와 맞는지, 케이블이 연결되어 "
                                 "있고 드라이브 전원이 켜져 있는지 확인하십시오.")
            .arg(error.port())
            .arg(error.baudRate())
            .arg(error.nodeId());
    return QString::fromUtf8("%1 포트(%2 bps, ID %3)의 드라이브가 응답하지 않습니다. 케이블과 "
                             "드라이브 전원을 확인하십시오. 드라이브가 다시 응답하면 통신이 "
                             "저절로 복구됩니다.")
        .arg(error.port())
        .arg(error.baudRate())
        .arg(error.nodeId());
}

} // namespace connectionwords
