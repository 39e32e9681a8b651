#!/usr/bin/env python3
"""Writes assets/ui/ui.json: the commissioning, homing and I/O screens.

Run from anywhere: python3 tools/forms/generate.py [--output FILE]
The JSON file is what the program reads; this script keeps its repeated parts
(field rows, the sixteen I/O channels) consistent and its geometry on one
grid. Every caption is given in both languages through the "english" and
"korean" overrides, so neither language depends on the base "Text".

Geometry, in design units of the 980 x 640 form (drawn at 0.8 scale):
undocked one-line inputs, drop-downs and text buttons are drawn 35 tall,
centred on their designed box, so rows are 42 apart and the first row of a
group box starts at 30, below its caption.
"""

import argparse
import json
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]
IMAGES = "assets/images/"
SWITCH_OFF = IMAGES + "Properties.Resources_S_off.png"
DRIVE_DISABLED = IMAGES + "Properties.Resources_S_disable.png"
LED_OFF = IMAGES + "Properties.Resources_led_off.png"

FORM_SIZE = [980, 640]
ROW0 = 30          # top of the first row inside a group box
PITCH = 42         # distance between rows
ROW_H = 28         # designed height of a row's controls
BOTTOM = 14        # room under the last row of a group box

# Columns of a "caption, field, unit" row inside a group box.
LABEL_X, LABEL_W = 12, 118
FIELD_X, FIELD_W = 134, 100
UNIT_X, UNIT_W = 238, 55

# Units, English and Korean.
RPM = ("rpm", "rpm")
RPS2 = ("rps/s", "rps/s")
PULSE = ("pulse", "펄스")
MS = ("ms", "ms")
AMP = ("Ap", "Ap")


class Form:
    """One form description being built: controls plus the two caption sets."""

    def __init__(self, title):
        self.controls = {"$this": {"type": "Form", "props": {"ClientSize": FORM_SIZE}, "children": []}}
        self.english = {"$this": {"Text": title[0]}}
        self.korean = {"$this": {"Text": title[1]}}

    def add(self, parent, name, kind, location, size, caption=None, **props):
        if name in self.controls:
            raise ValueError(f"control {name} defined twice")
        node_props = {"Location": list(location), "Size": list(size)}
        node_props.update(props)
        if caption is not None:
            node_props["Text"] = caption[0]
            self.english[name] = {"Text": caption[0]}
            self.korean[name] = {"Text": caption[1]}
        self.controls[name] = {"type": kind, "props": node_props}
        self.controls[parent].setdefault("children", []).append(name)
        return name

    def group(self, name, caption, x, y, w, rows):
        """A group box tall enough for `rows` rows."""
        height = ROW0 + (rows - 1) * PITCH + ROW_H + BOTTOM
        return self.add("$this", name, "GroupBox", (x, y), (w, height), caption)

    def label(self, parent, name, caption, x, y, w, h=ROW_H):
        return self.add(parent, name, "Label", (x, y), (w, h), caption)

    def field(self, parent, row, name, caption, unit=None, text="", read_only=False):
        """Caption on the left, text box, unit on the right."""
        y = ROW0 + row * PITCH
        self.label(parent, name + "_lb", caption, LABEL_X, y, LABEL_W)
        props = {"Text": text}
        if read_only:
            props["ReadOnly"] = True
        self.add(parent, name, "TextBox", (FIELD_X, y), (FIELD_W, ROW_H), **props)
        if unit:
            self.label(parent, name + "_unit", unit, UNIT_X, y, UNIT_W)

    def description(self):
        return {"controls": self.controls, "english": self.english, "korean": self.korean}


def easy_form():
    form = Form(("Commissioning", "시운전"))

    # Column 1: enable, jog.
    form.group("enable_gb", ("Drive enable", "운전 허가"), 10, 8, 315, 2)
    for i, (name, caption) in enumerate([("jog_enable_mbt", ("Jog", "조그")),
                                         ("pos_enable_mbt", ("Position", "위치 이동")),
                                         ("auto_enable_mbt", ("Automatic", "자동 운전"))]):
        x = 12 + i * 100
        form.label("enable_gb", name + "_lb", caption, x, 26, 95, 24)
        # The picture follows the drive's state; without a caption the
        # button is drawn by its picture at its designed size.
        form.add("enable_gb", name, "Button", (x + 4, 56), (80, 40), Image=DRIVE_DISABLED, Text="")

    form.group("jog_gb", ("Jog", "조그 운전"), 10, 126, 315, 5)
    form.field("jog_gb", 0, "jogvel_tb", ("Velocity", "속도"), RPM, "500")
    form.field("jog_gb", 1, "jog_acce_tb", ("Acceleration", "가속도"), RPS2, "10")
    form.field("jog_gb", 2, "jog_dece_tb", ("Deceleration", "감속도"), RPS2, "10")
    y = ROW0 + 3 * PITCH
    form.label("jog_gb", "jog_hold_lb", ("Hold to jog", "누르는 동안 조그"), LABEL_X, y, LABEL_W)
    form.add("jog_gb", "ccw_bt", "Button", (FIELD_X, y), (76, ROW_H), ("CCW", "역방향"))
    form.add("jog_gb", "cw_bt", "Button", (FIELD_X + 82, y), (76, ROW_H), ("CW", "정방향"))
    form.add("jog_gb", "speed_run_cb", "CheckBox", (LABEL_X, y + PITCH), (280, ROW_H),
             ("Run forward continuously", "정방향 연속 운전"))

    # Column 2: single moves, back and forth.
    form.group("pos_gb", ("Position moves", "위치 이동"), 335, 8, 315, 6)
    form.field("pos_gb", 0, "pos_vel_tb", ("Velocity", "속도"), RPM, "1000")
    form.field("pos_gb", 1, "acce_tb", ("Acceleration", "가속도"), RPS2, "10")
    form.field("pos_gb", 2, "dece_bt", ("Deceleration", "감속도"), RPS2, "10")
    form.field("pos_gb", 3, "left_pos_tb", ("Left position", "왼쪽 위치"), PULSE, "-100000")
    form.field("pos_gb", 4, "right_pos_tb", ("Right position", "오른쪽 위치"), PULSE, "100000")
    y = ROW0 + 5 * PITCH
    form.label("pos_gb", "go_lb", ("Move to", "위치로 이동"), LABEL_X, y, LABEL_W)
    form.add("pos_gb", "left_go_bt", "Button", (FIELD_X, y), (76, ROW_H), ("Left", "왼쪽"))
    form.add("pos_gb", "right_go_bt", "Button", (FIELD_X + 82, y), (76, ROW_H), ("Right", "오른쪽"))

    form.group("repeat_gb", ("Back and forth", "왕복 반복 운전"), 335, 298, 315, 4)
    form.field("repeat_gb", 0, "run_time_tb", ("Cycles to run", "반복 횟수"), None, "1")
    form.field("repeat_gb", 1, "run_interval_tb", ("Pause after move", "이동 후 대기"), MS, "1000")
    form.field("repeat_gb", 2, "run_timed_tb", ("Cycles done", "완료 횟수"), None, "0", read_only=True)
    form.add("repeat_gb", "pos_auto_cb", "CheckBox", (LABEL_X, ROW0 + 3 * PITCH), (280, ROW_H),
             ("Run between left and right", "왼쪽 ↔ 오른쪽 왕복 운전"))

    # Column 3: what the drive does now, its own automatic modes.
    form.group("state_gb", ("Live state", "현재 상태"), 660, 8, 310, 3)
    form.field("state_gb", 0, "actual_pos_tb", ("Actual position", "실제 위치"), PULSE, read_only=True)
    form.field("state_gb", 1, "real_speed_tb", ("Actual velocity", "실제 속도"), RPM, read_only=True)
    form.field("state_gb", 2, "stateWord_tb", ("Status word", "상태 워드"), None, read_only=True)

    form.group("auto_gb", ("Automatic run", "자동 운전"), 660, 172, 310, 8)
    form.label("auto_gb", "auto_cbb_lb", ("Mode", "모드"), LABEL_X, ROW0, 60)
    form.add("auto_gb", "auto_cbb", "ComboBox", (76, ROW0), (217, ROW_H))
    form.field("auto_gb", 1, "auto_vel_tb", ("Velocity", "속도"), RPM, "50")
    form.field("auto_gb", 2, "auto_acce_tb", ("Acceleration", "가속도"), RPS2, "10")
    form.field("auto_gb", 3, "auto_dece_tb", ("Deceleration", "감속도"), RPS2, "10")
    form.field("auto_gb", 4, "auto_pos_tb", ("Positive value", "정방향 값"), None, "0")
    form.field("auto_gb", 5, "auto_neg_tb", ("Negative value", "역방향 값"), None, "0")
    form.field("auto_gb", 6, "halt_time_tb", ("Halt (mode 4)", "정지 시간 (모드 4)"), MS, "1000")
    form.add("auto_gb", "go_bt", "Button", (FIELD_X, ROW0 + 7 * PITCH), (159, ROW_H),
             ("Start / Stop", "시작 / 정지"))
    return form.description()


def homing_form():
    form = Form(("Homing setup", "원점 복귀 설정"))
    wide_x, wide_w = 166, 290

    # Left: describe the homing, get the method; then its speeds.
    form.group("method_gb", ("Homing method", "원점 복귀 방법"), 10, 8, 470, 7)
    choices = [("home_sign_cbb", ("Home signal", "원점 신호")),
               ("home_turn_cbb", ("Turned back by", "방향 전환 신호")),
               ("ini_direct_cbb", ("Initial direction", "초기 이동 방향")),
               ("stop_pos_cbb", ("Stop position", "정지 위치"))]
    for row, (name, caption) in enumerate(choices):
        y = ROW0 + row * PITCH
        form.label("method_gb", name + "_lb", caption, LABEL_X, y, 150)
        form.add("method_gb", name, "ComboBox", (wide_x, y), (wide_w, ROW_H))
    form.add("method_gb", "limit_cb", "CheckBox", (wide_x, ROW0 + 4 * PITCH), (wide_w, ROW_H),
             ("Limit switches used", "리밋 스위치 사용"))
    y = ROW0 + 5 * PITCH
    form.label("method_gb", "w_home_lb", ("Method number", "방법 번호"), LABEL_X, y, 150)
    form.add("method_gb", "w_home_tb", "TextBox", (wide_x, y), (80, ROW_H), Text="")
    form.add("method_gb", "w_home_bt", "Button", (wide_x + 88, y), (110, ROW_H),
             ("Write to drive", "드라이브에 쓰기"))
    y = ROW0 + 6 * PITCH
    form.label("method_gb", "r_home_lb", ("Method in drive", "드라이브 설정 방법"), LABEL_X, y, 150)
    form.add("method_gb", "r_home_tb", "TextBox", (wide_x, y), (80, ROW_H), Text="", ReadOnly=True)

    form.group("speed_gb", ("Speeds and offset", "속도 및 오프셋"), 10, 340, 470, 6)
    fields = [("turn_spd_tb", ("Turn speed", "전환 속도"), RPM),
              ("home_spd_tb", ("Home speed", "원점 속도"), RPM),
              ("home_acc_tb", ("Acceleration", "가속도"), RPS2),
              ("home_i_tb", ("Homing current", "원점 복귀 전류"), AMP),
              ("home_offset_tb", ("Home offset", "원점 오프셋"), PULSE)]
    for row, (name, caption, unit) in enumerate(fields):
        y = ROW0 + row * PITCH
        form.label("speed_gb", name + "_lb", caption, LABEL_X, y, 150)
        form.add("speed_gb", name, "TextBox", (wide_x, y), (110, ROW_H), Text="")
        form.label("speed_gb", name + "_unit", unit, wide_x + 116, y, 60)
    form.label("speed_gb", "speed_hint_lb",
               ("Press Enter in a field to write it to the drive.",
                "값을 입력하고 Enter 키를 누르면 드라이브에 씁니다."),
               LABEL_X, ROW0 + 5 * PITCH, 444)

    # Right: what the chosen method does; what happens after homing.
    box = form.add("$this", "picture_gb", "GroupBox", (490, 8), (480, 430),
                   ("Selected method", "선택된 방법"))
    # The method pictures are 16:9.
    form.add(box, "home_pb", "PictureBox", (10, 26), (460, 259))
    form.add(box, "describe_tb", "TextBox", (10, 292), (460, 124), Text="", Multiline=True, ReadOnly=True)

    form.group("end_gb", ("After homing", "원점 복귀 후"), 490, 446, 480, 2)
    form.label("end_gb", "home_o_m_lb", ("When home is found", "원점 검출 후 동작"), LABEL_X, ROW0, 150)
    form.add("end_gb", "home_o_m_cbb", "ComboBox", (wide_x, ROW0), (300, ROW_H))
    form.add("end_gb", "auto_home", "CheckBox", (LABEL_X, ROW0 + PITCH), (454, ROW_H),
             ("Home automatically", "자동 원점 복귀"))
    return form.description()


# One I/O row: channel caption, two lamps, function, polarity, simulation.
IO_COLUMNS = {"channel": (12, 44), "a": (60, 32), "r": (96, 32), "fun": (134, 166),
              "polarity": (306, 104), "sim": (416, 56)}
LAMP = 32  # square, a little taller than the row and centred on it
IO_HEADER_Y, IO_ROW0, IO_PITCH = 26, 62, 44


def io_group(form, key, caption, channel, lamps_caption, x):
    name = key + "_gb"
    height = IO_ROW0 + 7 * IO_PITCH + ROW_H + BOTTOM
    form.add("$this", name, "GroupBox", (x, 8), (475, height), caption)
    headers = [("channel", ("Ch.", "채널")), ("a", lamps_caption), ("fun", ("Function", "기능")),
               ("polarity", ("Polarity", "접점")), ("sim", ("Simulate", "모의"))]
    for column, text in headers:
        left, width = IO_COLUMNS[column]
        if column == "a":  # one caption over both lamps
            width = IO_COLUMNS["r"][0] + IO_COLUMNS["r"][1] - left
        form.label(name, f"{key}_{column}_head_lb", text, left, IO_HEADER_Y, width, 28)
    for n in range(1, 9):
        y = IO_ROW0 + (n - 1) * IO_PITCH
        column = IO_COLUMNS
        form.label(name, f"{key}{n}_lb", (f"{channel[0]} {n}", f"{channel[1]} {n}"),
                   column["channel"][0], y, column["channel"][1])
        # Lamps and the switch are buttons showing a picture, square and 2:1.
        lamp_y = y - (LAMP - ROW_H) // 2
        form.add(name, f"{key}{n}_a_pb", "Button", (column["a"][0], lamp_y), (LAMP, LAMP),
                 Image=LED_OFF, Text="")
        form.add(name, f"{key}{n}_r_pb", "Button", (column["r"][0], lamp_y), (LAMP, LAMP),
                 Image=LED_OFF, Text="")
        form.add(name, f"{key}{n}_fun_cbb", "ComboBox", (column["fun"][0], y), (column["fun"][1], ROW_H))
        form.add(name, f"{key}{n}_cbb", "ComboBox", (column["polarity"][0], y),
                 (column["polarity"][1], ROW_H))
        form.add(name, f"{key}{n}_sim_pb", "Button", (column["sim"][0], y), (column["sim"][1], ROW_H),
                 Image=SWITCH_OFF, Text="")
    return height


def io_form():
    form = Form(("Digital I/O", "디지털 입출력"))
    height = io_group(form, "din", ("Inputs", "입력"), ("IN", "입력"),
                      ("Int. / Real", "내부/실제"), 10)
    io_group(form, "out", ("Outputs", "출력"), ("OUT", "출력"), ("Level", "출력 상태"), 495)
    form.label("$this", "io_legend_lb",
               ("Inputs: the left lamp is the level the drive acts on, the right lamp the terminal. "
                "Outputs: both lamps show the terminal. Simulate lets this program force the channel "
                "while the drive is connected; press it again to release the channel.",
                "입력: 왼쪽 램프는 드라이브가 인식하는 상태, 오른쪽 램프는 단자 상태입니다. "
                "출력: 두 램프 모두 단자 상태입니다. 모의 스위치를 누르면 연결된 동안 이 프로그램이 "
                "채널을 강제로 제어하며, 다시 누르면 해제됩니다."),
               10, 8 + height + 12, 960, 60)
    return form.description()


NUMBER_LIST = re.compile(r"\[\s*-?\d+(?:,\s*-?\d+)*\s*\]")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", type=pathlib.Path, default=ROOT / "assets" / "ui" / "ui.json")
    args = parser.parse_args()
    forms = {"forms": {"Easy_form": easy_form(), "Homing_form": homing_form(), "Io_form": io_form()}}
    text = json.dumps(forms, ensure_ascii=False, indent=1, sort_keys=True) + "\n"
    # Points and sizes on one line each keep the file readable in a diff.
    text = NUMBER_LIST.sub(lambda m: "[" + ", ".join(re.findall(r"-?\d+", m.group(0))) + "]", text)
    args.output.write_bytes(text.encode("utf-8"))
    for name, form in forms["forms"].items():
        print(f"{name}: {len(form['controls'])} controls")


if __name__ == "__main__":
    main()
