#!/usr/bin/env python3
"""Writes assets/data/homing.json and tools/assets/homing_pictures.json.

The homing screen finds a method from five choices: home signal, what turns
the drive back, initial direction, stop position and limit switches. Option
positions keep one meaning inside each signal (and, where it makes sense,
across signals), so that changing one choice lands on the analogous method:
within a stop list the same position is the mirror method of the other
direction, and the first positions of the home switch lists match the
methods of the limit switch list.

The picture description says, per method, which switches the axis has and the
path the drive takes (waypoints from 0 = negative end to 1 = positive end);
tools/assets/draw_assets.cpp draws it.
"""

import json
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]

SIGNALS = [("Use Index Signal", "인덱스 신호 사용"), ("Use Home Switch", "원점 스위치 사용"),
           ("Use Positive Limit", "정방향 리밋 사용"), ("Use Negative Limit", "역방향 리밋 사용"),
           ("Use Current Position", "현재 위치 사용"), ("Use Mechanical Limit", "기계적 끝단 사용")]
INDEX, HOME, POS_LIMIT, NEG_LIMIT, CURRENT, MECHANICAL = range(6)

TURNS = [("Home Switch", "원점 스위치"), ("Limit Switch", "리밋 스위치")]
DIRECTIONS = [("Positive Dir", "정방향"), ("Negative Dir", "역방향")]
POSITIVE, NEGATIVE = 0, 1

S = {
    "idx_l_sw": ("Index left of switch edge", "스위치 경계 왼쪽 인덱스"),
    "idx_r_sw": ("Index right of switch edge", "스위치 경계 오른쪽 인덱스"),
    "sw_fall": ("Switch edge, falling", "스위치 경계 (하강 에지)"),
    "sw_rise": ("Switch edge, rising", "스위치 경계 (상승 에지)"),
    "idx_l_le": ("Index left of left edge", "왼쪽 경계의 왼쪽 인덱스"),
    "idx_r_le": ("Index right of left edge", "왼쪽 경계의 오른쪽 인덱스"),
    "idx_l_re": ("Index left of right edge", "오른쪽 경계의 왼쪽 인덱스"),
    "idx_r_re": ("Index right of right edge", "오른쪽 경계의 오른쪽 인덱스"),
    "le_fall": ("Left edge, falling", "왼쪽 경계 (하강 에지)"),
    "le_rise": ("Left edge, rising", "왼쪽 경계 (상승 에지)"),
    "re_fall": ("Right edge, falling", "오른쪽 경계 (하강 에지)"),
    "re_rise": ("Right edge, rising", "오른쪽 경계 (상승 에지)"),
    "idx_stop": ("Index after the stop", "끝단 이후 인덱스"),
    "at_stop": ("At the mechanical stop", "기계적 끝단 위치"),
}
STOP_LISTS = {
    "lim_neg": ["idx_r_sw", "sw_fall"],
    "lim_pos": ["idx_l_sw", "sw_fall"],
    "hs_pos": ["idx_l_sw", "sw_fall", "idx_r_sw", "sw_rise"],
    "hs_neg": ["idx_r_sw", "sw_fall", "idx_l_sw", "sw_rise"],
    "cam_pos": ["idx_l_le", "le_fall", "idx_r_le", "le_rise", "idx_l_re", "re_rise", "idx_r_re", "re_fall"],
    "cam_neg": ["idx_r_re", "re_fall", "idx_l_re", "re_rise", "idx_r_le", "le_rise", "idx_l_le", "le_fall"],
    "mech": ["idx_stop", "at_stop"],
}

# Where home lies, for the description: English, Korean.
WHERE = {
    "idx_l_sw": ("the first index pulse left of the switch edge", "스위치 경계 왼쪽의 첫 인덱스 펄스"),
    "idx_r_sw": ("the first index pulse right of the switch edge", "스위치 경계 오른쪽의 첫 인덱스 펄스"),
    "sw_fall": ("the switch edge itself, taken as the switch turns off", "스위치가 꺼지는 순간의 스위치 경계"),
    "sw_rise": ("the switch edge itself, taken as the switch turns on", "스위치가 켜지는 순간의 스위치 경계"),
    "idx_l_le": ("the first index pulse left of the switch's left edge", "스위치 왼쪽 경계 바깥(왼쪽)의 첫 인덱스 펄스"),
    "idx_r_le": ("the first index pulse right of the switch's left edge", "스위치 왼쪽 경계 안쪽(오른쪽)의 첫 인덱스 펄스"),
    "idx_l_re": ("the first index pulse left of the switch's right edge", "스위치 오른쪽 경계 안쪽(왼쪽)의 첫 인덱스 펄스"),
    "idx_r_re": ("the first index pulse right of the switch's right edge", "스위치 오른쪽 경계 바깥(오른쪽)의 첫 인덱스 펄스"),
    "le_fall": ("the switch's left edge, taken as the switch turns off", "스위치가 꺼지는 순간의 왼쪽 경계"),
    "le_rise": ("the switch's left edge, taken as the switch turns on", "스위치가 켜지는 순간의 왼쪽 경계"),
    "re_fall": ("the switch's right edge, taken as the switch turns off", "스위치가 꺼지는 순간의 오른쪽 경계"),
    "re_rise": ("the switch's right edge, taken as the switch turns on", "스위치가 켜지는 순간의 오른쪽 경계"),
}

# method: (signal, stop list, stop key, direction, switch, limits, waypoints)
# switch: "" none, "step+" on over the positive side, "step-" on over the
# negative side, "cam" on over a short part; limits: "", "-", "+", "both",
# "stop-"/"stop+" for a hard stop. Waypoints: first is the start, last home.
METHODS = {
    1: (NEG_LIMIT, "lim_neg", "idx_r_sw", NEGATIVE, "", "-", [0.55, 0.05, 0.15]),
    2: (POS_LIMIT, "lim_pos", "idx_l_sw", POSITIVE, "", "+", [0.45, 0.95, 0.85]),
    3: (HOME, "hs_pos", "idx_l_sw", POSITIVE, "step+", "", [0.25, 0.53, 0.45]),
    4: (HOME, "hs_pos", "idx_r_sw", POSITIVE, "step+", "", [0.25, 0.53, 0.47, 0.55]),
    5: (HOME, "hs_neg", "idx_r_sw", NEGATIVE, "step-", "", [0.75, 0.47, 0.55]),
    6: (HOME, "hs_neg", "idx_l_sw", NEGATIVE, "step-", "", [0.75, 0.47, 0.53, 0.45]),
    7: (HOME, "cam_pos", "idx_l_le", POSITIVE, "cam", "both", [0.2, 0.43, 0.35]),
    8: (HOME, "cam_pos", "idx_r_le", POSITIVE, "cam", "both", [0.2, 0.43, 0.37, 0.45]),
    9: (HOME, "cam_pos", "idx_l_re", POSITIVE, "cam", "both", [0.2, 0.63, 0.55]),
    10: (HOME, "cam_pos", "idx_r_re", POSITIVE, "cam", "both", [0.2, 0.5, 0.65]),
    11: (HOME, "cam_neg", "idx_r_re", NEGATIVE, "cam", "both", [0.8, 0.57, 0.65]),
    12: (HOME, "cam_neg", "idx_l_re", NEGATIVE, "cam", "both", [0.8, 0.57, 0.63, 0.55]),
    13: (HOME, "cam_neg", "idx_r_le", NEGATIVE, "cam", "both", [0.8, 0.37, 0.45]),
    14: (HOME, "cam_neg", "idx_l_le", NEGATIVE, "cam", "both", [0.8, 0.5, 0.35]),
    17: (NEG_LIMIT, "lim_neg", "sw_fall", NEGATIVE, "", "-", [0.55, 0.05, 0.12]),
    18: (POS_LIMIT, "lim_pos", "sw_fall", POSITIVE, "", "+", [0.45, 0.95, 0.88]),
    19: (HOME, "hs_pos", "sw_fall", POSITIVE, "step+", "", [0.25, 0.53, 0.5]),
    20: (HOME, "hs_pos", "sw_rise", POSITIVE, "step+", "", [0.25, 0.53, 0.47, 0.5]),
    21: (HOME, "hs_neg", "sw_fall", NEGATIVE, "step-", "", [0.75, 0.47, 0.5]),
    22: (HOME, "hs_neg", "sw_rise", NEGATIVE, "step-", "", [0.75, 0.47, 0.53, 0.5]),
    23: (HOME, "cam_pos", "le_fall", POSITIVE, "cam", "both", [0.2, 0.43, 0.4]),
    24: (HOME, "cam_pos", "le_rise", POSITIVE, "cam", "both", [0.2, 0.43, 0.37, 0.4]),
    25: (HOME, "cam_pos", "re_rise", POSITIVE, "cam", "both", [0.2, 0.63, 0.6]),
    26: (HOME, "cam_pos", "re_fall", POSITIVE, "cam", "both", [0.2, 0.5, 0.6]),
    27: (HOME, "cam_neg", "re_fall", NEGATIVE, "cam", "both", [0.8, 0.57, 0.6]),
    28: (HOME, "cam_neg", "re_rise", NEGATIVE, "cam", "both", [0.8, 0.57, 0.63, 0.6]),
    29: (HOME, "cam_neg", "le_rise", NEGATIVE, "cam", "both", [0.8, 0.37, 0.4]),
    30: (HOME, "cam_neg", "le_fall", NEGATIVE, "cam", "both", [0.8, 0.5, 0.4]),
    33: (INDEX, None, None, NEGATIVE, "", "", [0.62, 0.55]),
    34: (INDEX, None, None, POSITIVE, "", "", [0.38, 0.45]),
    35: (CURRENT, None, None, None, "", "", [0.5]),
    -1: (MECHANICAL, "mech", "idx_stop", POSITIVE, "", "stop+", [0.45, 0.97, 0.85]),
    -2: (MECHANICAL, "mech", "idx_stop", NEGATIVE, "", "stop-", [0.55, 0.03, 0.15]),
    -3: (MECHANICAL, "mech", "at_stop", POSITIVE, "", "stop+", [0.45, 0.97]),
    -4: (MECHANICAL, "mech", "at_stop", NEGATIVE, "", "stop-", [0.55, 0.03]),
}
ORDER = list(range(1, 15)) + list(range(17, 31)) + [33, 34, 35, -1, -2, -3, -4]

DIR_WORD = {POSITIVE: ("positive", "정방향"), NEGATIVE: ("negative", "역방향")}
OTHER = {POSITIVE: NEGATIVE, NEGATIVE: POSITIVE}


def image_name(method):
    suffix = f"{method:02d}" if method > 0 else f"n{-method}"
    return f"assets/images/homing_method_{suffix}.png"


def describe(method):
    signal, _, stop, direction, switch, limits, _ = METHODS[method]
    label_en, label_ko = f"Method {method}", f"방법 {method}"
    if signal in (NEG_LIMIT, POS_LIMIT):
        d_en, d_ko = DIR_WORD[direction]
        if stop == "sw_fall":
            end_en, end_ko = "takes the switch edge as home", "그 스위치 경계를 원점으로 합니다"
        else:
            end_en, end_ko = "stops at the next index pulse", "이어지는 첫 인덱스 펄스에서 정지합니다"
        return (f"{label_en}: {d_en} limit switch{' and index pulse' if stop != 'sw_fall' else ''}. "
                f"The drive moves {d_en} at search speed until the {d_en} limit switch turns on, then reverses "
                f"at creep speed until the switch turns off and {end_en}. No home switch is needed, but the "
                f"limit switch must be wired and assigned to an input.",
                f"{label_ko}: {d_ko} 리밋 스위치{'와 인덱스 펄스' if stop != 'sw_fall' else ''}. "
                f"탐색 속도로 {d_ko} 이동하다가 {d_ko} 리밋 스위치가 켜지면 저속으로 반대 방향 이동하여, "
                f"스위치가 꺼진 뒤 {end_ko}. 원점 스위치는 필요 없지만 리밋 스위치가 배선되고 입력 기능이 "
                f"할당되어 있어야 합니다.")
    if signal == HOME and switch.startswith("step"):
        d_en, d_ko = DIR_WORD[direction]
        o_en, o_ko = DIR_WORD[OTHER[direction]]
        w_en, w_ko = WHERE[stop]
        return (f"{label_en}: home switch that is on over the {d_en} side of travel. The starting direction "
                f"follows the switch: while it is off the drive moves {d_en}, while it is on it moves {o_en}. "
                f"Home is {w_en}. No limit switches are used.",
                f"{label_ko}: 이동 범위의 {d_ko} 쪽에서 켜져 있는 원점 스위치. 출발 방향은 스위치 상태로 "
                f"정해집니다. 꺼져 있으면 {d_ko}, 켜져 있으면 {o_ko}으로 이동합니다. 원점은 {w_ko}입니다. "
                f"리밋 스위치는 쓰지 않습니다.")
    if signal == HOME:
        d_en, d_ko = DIR_WORD[direction]
        w_en, w_ko = WHERE[stop]
        return (f"{label_en}: home switch that is on over a short part of travel, with limit switches. The "
                f"drive starts {d_en} (unless it already stands on the home switch); if it reaches the {d_en} "
                f"limit switch first it reverses and keeps searching. Home is {w_en}.",
                f"{label_ko}: 이동 범위 일부에서만 켜지는 원점 스위치와 리밋 스위치. 이미 원점 스위치 위에 "
                f"있지 않으면 {d_ko}으로 출발하며, {d_ko} 리밋 스위치를 먼저 만나면 방향을 바꿔 계속 찾습니다. "
                f"원점은 {w_ko}입니다.")
    if signal == INDEX:
        d_en, d_ko = DIR_WORD[direction]
        return (f"{label_en}: index pulse only. The drive moves {d_en} at creep speed to the next index pulse "
                f"and takes it as home. Use it when the axis already stands within one motor revolution of "
                f"home, for example after a rough manual setup.",
                f"{label_ko}: 인덱스 펄스만 사용. 저속으로 {d_ko} 이동하여 첫 인덱스 펄스를 원점으로 합니다. "
                f"수동으로 대략 맞춰 두어 축이 원점에서 모터 1회전 이내에 있을 때 씁니다.")
    if signal == CURRENT:
        return (f"{label_en}: current position. The present position becomes home (the position value is set "
                f"to the home offset) without any motion. For axes set up by eye or with a gauge.",
                f"{label_ko}: 현재 위치. 움직이지 않고 현재 위치를 원점으로 합니다(위치값을 원점 오프셋으로 "
                f"설정). 눈대중이나 게이지로 맞추는 축에 씁니다.")
    d_en, d_ko = DIR_WORD[direction]
    if stop == "at_stop":
        end_en, end_ko = ("takes the stop as home; the home offset then moves the axis clear of it",
                          "끝단 위치를 원점으로 하며, 원점 오프셋으로 끝단에서 떨어뜨립니다")
    else:
        end_en, end_ko = ("reverses at creep speed to the next index pulse", "저속으로 반대 방향 이동해 첫 인덱스 펄스에서 정지합니다")
    return (f"{label_en} (this drive's own method): {d_en} mechanical stop, no switches. The drive moves {d_en} "
            f"with its current limited to the homing current (0x6099/04) until it presses against the hard "
            f"stop, then {end_en}. Keep the speed low and the stop sturdy.",
            f"{label_ko} (이 드라이브 고유 방식): {d_ko} 기계적 끝단, 스위치 없음. 전류를 원점복귀 전류 "
            f"제한(0x6099/04)으로 낮춘 채 {d_ko} 이동해 끝단에 닿으면 {end_ko}. 속도는 낮게, 끝단은 "
            f"튼튼하게 하십시오.")


def state(method, ko):
    signal, stop_list, stop, direction, switch, limits, _ = METHODS[method]
    lang = 1 if ko else 0
    if signal == HOME:
        turn_options = [t[lang] for t in TURNS]
        turn = 1 if switch == "cam" else 0
    else:
        turn_options, turn = [], -1
    if direction is None:
        direction_options, direction = [], -1
    else:
        direction_options = [d[lang] for d in DIRECTIONS]
    if stop_list is None:
        stop_options, stop_position = [], -1
    else:
        stop_options = [S[k][lang] for k in STOP_LISTS[stop_list]]
        stop_position = STOP_LISTS[stop_list].index(stop)
    return {
        "signal": signal,
        "turn": turn,
        "direction": direction,
        "stop": stop_position,
        "limit": limits in ("-", "+", "both"),
        # The limit box only shows whether limit switches take part; the
        # switch type already decides it, so it is not a choice of its own.
        "limitEnabled": False,
        "method": method,
        "image": image_name(method),
        "description": describe(method)[lang],
        "turnOptions": turn_options,
        "directionOptions": direction_options,
        "stopOptions": stop_options,
    }


def picture(method):
    signal, stop_list, stop, _, switch, limits, path = METHODS[method]
    uses_index = signal == INDEX or (stop is not None and stop.startswith("idx"))
    return {"method": method, "file": image_name(method), "switch": switch, "limits": limits,
            "index": uses_index, "path": path}


def main():
    table = {"languages": {
        lang: {"signalOptions": [s[i] for s in SIGNALS], "states": [state(m, i == 1) for m in ORDER]}
        for lang, i in (("en", 0), ("ko", 1))}}
    (ROOT / "assets" / "data" / "homing.json").write_text(
        json.dumps(table, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
    pictures_file = ROOT / "tools" / "assets" / "homing_pictures.json"
    pictures_file.parent.mkdir(parents=True, exist_ok=True)
    pictures_file.write_text(json.dumps([picture(m) for m in ORDER], indent=1) + "\n", encoding="utf-8")
    print(f"{len(ORDER)} homing methods")


if __name__ == "__main__":
    main()
