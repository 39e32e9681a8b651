"""The object dictionary of the three product kinds.

Each entry is one object record. `kinds` says which products carry it:
"s" servo, "b" brushless, "w" wheel. `unit` names the family of unit
formulas it gets (see formulas.py). Descriptions are written for the engineer
at the drive: what the value means, its unit, and what changing it does.
"""

from dataclasses import dataclass


@dataclass
class Obj:
    index: int
    sub: int
    name: str
    nameKo: str
    type: str
    access: str
    comment: str
    commentKo: str
    unit: str = ""
    kinds: str = "sbw"


OBJECTS: list[Obj] = []


def add(index, sub, name, nameKo, type_, access, comment, commentKo, unit="", kinds="sbw"):
    OBJECTS.append(Obj(index, sub, name, nameKo, type_, access, comment, commentKo, unit, kinds))


VS = "Visible String"

# --- Communication profile area -------------------------------------------

add(0x1000, 0, "Device type", "장치 유형", "Unsigned32", "RO",
    "Low word 0x0192 (402): the drive follows the CiA 402 drive profile. High word gives the drive class.",
    "하위 워드 0x0192(402)는 CiA 402 드라이브 프로파일을 따른다는 뜻입니다. 상위 워드는 드라이브 종류를 나타냅니다.")
add(0x1001, 0, "Error register", "에러 레지스터", "Unsigned8", "RO",
    "Summary of active faults. Bit 0 generic, 1 current, 2 voltage, 3 temperature, 4 communication, 7 manufacturer specific.",
    "현재 발생한 이상의 요약입니다. 비트 0 일반, 1 전류, 2 전압, 3 온도, 4 통신, 7 제조사 고유 항목입니다.")
add(0x1003, 1, "Latest error", "최근 에러", "Unsigned32", "RO",
    "Most recent entry of the error history: low word is the error code (as 0x603F), high word extra information.",
    "에러 이력의 가장 최근 항목입니다. 하위 워드는 에러 코드(0x603F와 같음), 상위 워드는 부가 정보입니다.")
add(0x1008, 0, "Manufacturer device name", "장치 이름", VS, "RO",
    "Model name of the drive as text. Shown in the dictionary only; it is not transferred over the UART link.",
    "드라이브 모델명 문자열입니다. 객체 사전에 표시만 되며 UART로는 전송되지 않습니다.")
add(0x1009, 0, "Manufacturer hardware version", "하드웨어 버전", VS, "RO",
    "Hardware revision of the power and control boards as text.",
    "전력부와 제어부 보드의 하드웨어 리비전 문자열입니다.")
add(0x100A, 0, "Manufacturer software version", "소프트웨어 버전", VS, "RO",
    "Firmware version as text. Compare it with the release notes before loading a parameter file made on another version.",
    "펌웨어 버전 문자열입니다. 다른 버전에서 만든 파라미터 파일을 적용하기 전에 릴리스 노트와 비교하십시오.")
add(0x1010, 1, "Store all parameters", "전체 파라미터 저장", "Unsigned32", "RW",
    "Write the signature 0x65766173 (\"save\") to store every parameter in non-volatile memory. Other values are refused. Reading gives the storage capability (bit 0: saves on command).",
    "서명값 0x65766173(\"save\")을 쓰면 모든 파라미터를 비휘발성 메모리에 저장합니다. 다른 값은 거부됩니다. 읽으면 저장 기능 정보(비트 0: 명령 시 저장)가 나옵니다.")
add(0x1011, 1, "Restore all default parameters", "전체 파라미터 초기화", "Unsigned32", "RW",
    "Write the signature 0x64616F6C (\"load\") to restore factory defaults. They take effect after the next reboot; store them if they should be kept.",
    "서명값 0x64616F6C(\"load\")을 쓰면 공장 초기값으로 되돌립니다. 다음 재시작 후 적용되며, 유지하려면 저장까지 하십시오.")
add(0x1018, 1, "Vendor-ID", "제조사 ID", "Unsigned32", "RO",
    "Vendor identification number assigned to the drive maker.",
    "드라이브 제조사에 할당된 식별 번호입니다.")
add(0x1018, 2, "Product code", "제품 코드", "Unsigned32", "RO",
    "Numeric code of the drive model; parameter files are only meant for the same product code.",
    "드라이브 모델의 숫자 코드입니다. 파라미터 파일은 같은 제품 코드에만 사용하십시오.")
add(0x1018, 3, "Revision number", "리비전 번호", "Unsigned32", "RO",
    "High word major, low word minor firmware revision.",
    "상위 워드는 주 버전, 하위 워드는 부 버전입니다.")
add(0x1018, 4, "Serial number", "시리얼 번호", "Unsigned32", "RO",
    "Serial number of this unit; note it in service reports.",
    "이 제품의 시리얼 번호입니다. 서비스 보고서에 기록하십시오.")
add(0x1F50, 1, "Program data", "프로그램 데이터", "Domain", "WO",
    "Firmware program area. New firmware is loaded through the bootloader (Firmware Update screen), never through this object.",
    "펌웨어 프로그램 영역입니다. 새 펌웨어는 이 객체가 아니라 부트로더(펌웨어 업데이트 화면)로 내려받습니다.")

# --- Maker area: control loop gains -----------------------------------------

add(0x2000, 1, "Position loop gain", "위치 루프 게인", "Unsigned16", "RW",
    "Proportional gain of the position loop in 0.1 /s. Higher values follow the command more tightly but overshoot and ring if the velocity loop is too slow.",
    "위치 루프 비례 게인(단위 0.1 /s)입니다. 높이면 지령 추종이 빨라지지만 속도 루프가 느리면 오버슈트와 진동이 생깁니다.",
    kinds="sw")
add(0x2000, 2, "Velocity loop gain", "속도 루프 게인", "Unsigned16", "RW",
    "Velocity loop bandwidth in Hz. Raise it step by step until the motor hums, then back off about 20 %.",
    "속도 루프 대역폭(Hz)입니다. 모터에서 소음이 날 때까지 조금씩 올린 뒤 약 20 % 낮추십시오.")
add(0x2000, 3, "Velocity loop integral time", "속도 루프 적분 시간", "Unsigned16", "RW",
    "Integral time constant of the velocity loop in 0.1 ms. Shorter removes speed error faster but reduces stability.",
    "속도 루프 적분 시정수(단위 0.1 ms)입니다. 짧게 하면 속도 오차가 빨리 줄지만 안정성이 떨어집니다.")
add(0x2000, 4, "Velocity feedforward gain", "속도 피드포워드 게인", "Unsigned16", "RW",
    "Share of the commanded speed fed directly to the velocity loop, in 0.1 %. Reduces following error during moves.",
    "속도 지령을 속도 루프에 직접 더하는 비율(단위 0.1 %)입니다. 이동 중 위치 편차를 줄입니다.",
    kinds="sw")
add(0x2000, 5, "Torque feedforward gain", "토크 피드포워드 게인", "Unsigned16", "RW",
    "Share of the acceleration torque fed to the current loop, in 0.1 %. Needs a correct inertia ratio.",
    "가감속 토크를 전류 루프에 직접 더하는 비율(단위 0.1 %)입니다. 관성비가 정확해야 효과가 있습니다.",
    kinds="sw")
add(0x2000, 6, "Torque command filter", "토크 지령 필터", "Unsigned16", "RW",
    "Low-pass filter time constant on the torque command in 0.01 ms. Increase it to quieten a noisy or resonant machine.",
    "토크 지령 저역 통과 필터 시정수(단위 0.01 ms)입니다. 소음이나 공진이 있으면 늘리십시오.")
add(0x2000, 7, "Velocity feedback filter", "속도 피드백 필터", "Unsigned16", "RW",
    "Low-pass filter on the measured speed in 0.01 ms. Helps with coarse encoders at low speed; too much causes oscillation.",
    "측정 속도에 거는 저역 통과 필터(단위 0.01 ms)입니다. 저분해능 엔코더의 저속 운전에 도움이 되지만 과하면 진동합니다.")
add(0x2000, 8, "Inertia ratio", "관성비", "Unsigned16", "RW",
    "Load inertia as a percentage of the rotor inertia. All gains scale with it; measure or estimate it before tuning.",
    "부하 관성을 로터 관성에 대한 백분율로 나타낸 값입니다. 모든 게인이 이 값에 맞춰 조정되므로 튜닝 전에 측정하거나 추정하십시오.")
add(0x2000, 9, "Current loop bandwidth", "전류 루프 대역폭", "Unsigned16", "RW",
    "Bandwidth of the current loop in Hz. Normally left at the value set by the motor data.",
    "전류 루프 대역폭(Hz)입니다. 보통 모터 데이터로 정해진 값을 그대로 둡니다.")
add(0x2000, 0x0A, "Gain switching mode", "게인 전환 모드", "Unsigned8", "RW",
    "0 off, 1 second gain set while stopped, 2 by digital input, 3 by speed. Lets the axis hold stiffly at rest and move smoothly.",
    "0 사용 안 함, 1 정지 중 제2 게인, 2 디지털 입력으로 전환, 3 속도로 전환. 정지 시 강성을 높이고 이동은 부드럽게 할 수 있습니다.",
    kinds="sw")

add(0x2010, 1, "Notch filter 1 frequency", "노치 필터 1 주파수", "Unsigned16", "RW",
    "Centre frequency of the first notch filter in Hz; 5000 switches it off. Set it to the resonance seen in the waveform monitor.",
    "첫 번째 노치 필터의 중심 주파수(Hz)입니다. 5000이면 꺼집니다. 파형 모니터에서 본 공진 주파수로 설정하십시오.",
    kinds="sw")
add(0x2010, 2, "Notch filter 1 width", "노치 필터 1 폭", "Unsigned16", "RW",
    "Width of the first notch as a quality factor in 0.01. Smaller values cut a wider band.",
    "첫 번째 노치의 폭(Q값, 단위 0.01)입니다. 값이 작을수록 넓은 대역을 줄입니다.",
    kinds="sw")
add(0x2010, 3, "Notch filter 1 depth", "노치 필터 1 깊이", "Unsigned16", "RW",
    "Attenuation at the centre frequency in %: 0 cuts fully, 100 does nothing.",
    "중심 주파수에서의 감쇠량(%)입니다. 0은 완전 차단, 100은 효과 없음입니다.",
    kinds="sw")
add(0x2010, 4, "Notch filter 2 frequency", "노치 필터 2 주파수", "Unsigned16", "RW",
    "Centre frequency of the second notch filter in Hz; 5000 switches it off.",
    "두 번째 노치 필터의 중심 주파수(Hz)입니다. 5000이면 꺼집니다.",
    kinds="sw")
add(0x2010, 5, "Notch filter 2 width", "노치 필터 2 폭", "Unsigned16", "RW",
    "Width of the second notch as a quality factor in 0.01.",
    "두 번째 노치의 폭(Q값, 단위 0.01)입니다.",
    kinds="sw")
add(0x2010, 6, "Notch filter 2 depth", "노치 필터 2 깊이", "Unsigned16", "RW",
    "Attenuation of the second notch in %: 0 cuts fully, 100 does nothing.",
    "두 번째 노치의 감쇠량(%)입니다. 0은 완전 차단, 100은 효과 없음입니다.",
    kinds="sw")
add(0x2010, 7, "Adaptive notch mode", "적응형 노치 모드", "Unsigned8", "RW",
    "0 off, 1 the drive finds the resonance and sets notch 1 once, 2 it keeps tracking. Store the result when the machine runs quietly.",
    "0 사용 안 함, 1 공진을 한 번 찾아 노치 1에 설정, 2 계속 추적합니다. 기계가 조용해지면 결과를 저장하십시오.",
    kinds="sw")

# --- Maker area: protection ---------------------------------------------------

add(0x2020, 1, "Overload warning level", "과부하 경고 레벨", "Unsigned16", "RW",
    "Load ratio in % of the I²t limit at which the overload warning output switches on, before the overload alarm trips.",
    "과부하 알람 전에 경고 출력을 켜는 I²t 부하율(%)입니다.")
add(0x2020, 2, "Overspeed level", "과속도 레벨", "Unsigned32", "RW",
    "Speed at which the overspeed alarm trips, in rpm. Keep it about 10 % above the fastest speed the machine uses.",
    "과속도 알람이 발생하는 속도(rpm)입니다. 기계가 쓰는 최고 속도보다 약 10 % 높게 두십시오.")
add(0x2020, 3, "Undervoltage level", "저전압 레벨", "Unsigned16", "RW",
    "DC bus voltage in 0.1 V below which the drive disables with an undervoltage alarm.",
    "DC 버스 전압이 이 값(단위 0.1 V)보다 낮아지면 저전압 알람으로 운전을 멈춥니다.")
add(0x2020, 4, "Regenerative resistor type", "회생 저항 종류", "Unsigned8", "RW",
    "0 built-in resistor, 1 external resistor, 2 no resistor (regeneration not allowed).",
    "0 내장 저항, 1 외장 저항, 2 저항 없음(회생 불가)입니다.",
    kinds="s")
add(0x2020, 5, "Regenerative resistor power", "회생 저항 용량", "Unsigned16", "RW",
    "Continuous power rating of the external regenerative resistor in W; used for the regeneration overload check.",
    "외장 회생 저항의 연속 정격 용량(W)입니다. 회생 과부하 판정에 쓰입니다.",
    kinds="s")
add(0x2020, 6, "Regenerative resistor value", "회생 저항값", "Unsigned16", "RW",
    "Resistance of the external regenerative resistor in ohm. It must not be below the minimum in the drive's manual.",
    "외장 회생 저항의 저항값(Ω)입니다. 매뉴얼의 최소값보다 작으면 안 됩니다.",
    kinds="s")
add(0x2020, 7, "Brake release delay", "브레이크 해제 지연", "Unsigned16", "RW",
    "Time in ms between enabling the power stage and releasing the holding brake, so the motor holds the load before the brake opens.",
    "전력부를 켠 뒤 유지 브레이크를 풀 때까지의 시간(ms)입니다. 브레이크가 열리기 전에 모터가 부하를 잡도록 합니다.",
    kinds="sw")
add(0x2020, 8, "Brake apply delay", "브레이크 동작 지연", "Unsigned16", "RW",
    "Time in ms the drive keeps torque after closing the brake output, so a vertical axis does not drop while the brake engages.",
    "브레이크 출력을 닫은 뒤 토크를 유지하는 시간(ms)입니다. 브레이크가 물리는 동안 수직축이 떨어지지 않게 합니다.",
    kinds="sw")
add(0x2020, 9, "Stall detection time", "구속 검출 시간", "Unsigned16", "RW",
    "Time in ms the motor may stay at the current limit without turning before the stall alarm trips.",
    "모터가 회전하지 않고 전류 제한 상태로 머물 수 있는 시간(ms)입니다. 넘으면 구속 알람이 발생합니다.",
    kinds="bw")

# --- Maker area: monitor ------------------------------------------------------

add(0x2030, 1, "Drive temperature", "드라이브 온도", "Integer16", "RO",
    "Heatsink temperature in °C. The overheat alarm trips near 90 °C; check the fan and the airflow around the drive.",
    "방열판 온도(°C)입니다. 약 90 °C에서 과열 알람이 발생하므로 팬과 주변 통풍을 확인하십시오.")
add(0x2030, 2, "Motor load ratio", "모터 부하율", "Unsigned16", "RO",
    "Motor thermal load in % of the I²t limit, averaged over the last seconds. Above 100 % the overload alarm trips.",
    "최근 수 초 동안 평균한 모터 열부하(I²t 한도 대비 %)입니다. 100 %를 넘으면 과부하 알람이 발생합니다.")
add(0x2030, 3, "Regeneration load ratio", "회생 부하율", "Unsigned16", "RO",
    "Regenerative resistor load in % of its rating. A high value means long or frequent braking; lengthen decelerations or fit a larger resistor.",
    "회생 저항 부하율(정격 대비 %)입니다. 높으면 제동이 길거나 잦다는 뜻이므로 감속 시간을 늘리거나 큰 저항을 다십시오.",
    kinds="s")
add(0x2030, 4, "Peak load ratio", "최대 부하율", "Unsigned16", "RO",
    "Highest torque seen since power on, in % of rated torque. Use it to size the motor for the real cycle.",
    "전원 투입 후 최대 토크(정격 토크 대비 %)입니다. 실제 운전 사이클에 맞는 모터 용량 선정에 쓰십시오.")
add(0x2030, 5, "Encoder single-turn position", "엔코더 1회전 위치", "Unsigned32", "RO",
    "Position within one motor revolution in encoder counts; useful to check commutation offset and the index pulse.",
    "모터 1회전 안의 위치(엔코더 카운트)입니다. 정류 오프셋과 인덱스 펄스 위치 확인에 씁니다.",
    kinds="s")
add(0x2030, 6, "Encoder multi-turn count", "엔코더 다회전 수", "Integer32", "RO",
    "Number of whole revolutions counted by the absolute encoder; kept by the encoder battery while power is off.",
    "절대 엔코더가 센 회전 수입니다. 전원이 꺼져도 엔코더 배터리로 유지됩니다.",
    kinds="s")
add(0x2030, 7, "Operating time", "운전 시간", "Unsigned32", "RO",
    "Accumulated power-on time in hours.",
    "누적 전원 투입 시간(시간)입니다.")
add(0x2030, 8, "Hall sensor state", "홀 센서 상태", "Unsigned8", "RO",
    "Hall sensor inputs as bits (bit 0 U, bit 1 V, bit 2 W). Turning the shaft by hand must step through six states; 0 or 7 means a wiring fault.",
    "홀 센서 입력을 비트로 나타냅니다(비트 0 U, 1 V, 2 W). 축을 손으로 돌리면 여섯 상태를 차례로 지나야 하며, 0 또는 7이면 배선 이상입니다.",
    kinds="b")

# --- Maker area: communication --------------------------------------------

add(0x2050, 1, "Drive ID", "드라이브 ID", "Unsigned8", "RW",
    "Address of the drive on the serial line (1 to 127). Takes effect after storing and rebooting.",
    "시리얼 통신 주소(1~127)입니다. 저장 후 재시작해야 적용됩니다.")
add(0x2050, 2, "Baud rate", "통신 속도", "Unsigned8", "RW",
    "Serial speed code: 0 9600, 1 19200, 2 38400, 3 57600, 4 115200 bps. Takes effect after storing and rebooting; reconnect at the new speed.",
    "시리얼 속도 코드입니다. 0 9600, 1 19200, 2 38400, 3 57600, 4 115200 bps. 저장 후 재시작하면 적용되며 새 속도로 다시 연결하십시오.")
add(0x2050, 3, "Communication timeout", "통신 타임아웃", "Unsigned16", "RW",
    "Time in ms without a valid frame after which the drive reacts as set by the timeout action; 0 switches the watchdog off.",
    "유효한 프레임이 이 시간(ms) 동안 없으면 타임아웃 동작을 합니다. 0이면 감시를 끕니다.")
add(0x2050, 4, "Communication timeout action", "통신 타임아웃 동작", "Unsigned8", "RW",
    "0 none, 1 warning only, 2 quick stop and alarm, 3 disable and alarm.",
    "0 없음, 1 경고만, 2 급정지 후 알람, 3 운전 정지 후 알람입니다.")

# --- Maker area: alarm history ------------------------------------------------

for n in range(1, 6):
    add(0x2060, n, f"Alarm history {n}", f"알람 이력 {n}", "Unsigned16", "RO",
        f"Error code of the {['latest', 'second latest', 'third latest', 'fourth latest', 'fifth latest'][n - 1]} alarm (same codes as 0x603F); 0 when empty. Kept through power cycles.",
        f"{['가장 최근', '두 번째 최근', '세 번째 최근', '네 번째 최근', '다섯 번째 최근'][n - 1]} 알람의 에러 코드(0x603F와 같은 코드)입니다. 없으면 0이며 전원을 꺼도 유지됩니다.")

# --- Maker area: digital inputs and outputs ---------------------------------
# The workbench finds these by name, so the English names are fixed.

IN_CHANNELS = {"s": 8, "b": 6, "w": 8}
OUT_CHANNELS = {"s": 8, "b": 4, "w": 4}


def kinds_with(channels, n):
    return "".join(k for k in "sbw" if channels[k] >= n)


for n in range(1, 9):
    add(0x2200, n, f"Din{n}_Function", f"입력 {n} 기능", "Unsigned16", "RW",
        f"Function of digital input {n}; the code is the hex number after the comma in the function list (0 not used). Two inputs must not share a function.",
        f"디지털 입력 {n}의 기능입니다. 코드는 기능 목록에서 쉼표 뒤의 16진수이며 0은 사용 안 함입니다. 두 입력에 같은 기능을 주지 마십시오.",
        kinds=kinds_with(IN_CHANNELS, n))
add(0x2201, 0, "Din_Polarity", "입력 접점 극성", "Unsigned8", "RW",
    "Bit N-1 set: input N is a normally closed contact (b contact, active when open). Safety inputs such as limit switches and emergency stop should be NC so that a broken wire stops the drive.",
    "비트 N-1이 1이면 입력 N은 b접점(NC, 열리면 동작)입니다. 리밋 스위치나 비상정지 같은 안전 입력은 단선 시 정지하도록 b접점으로 쓰십시오.")
add(0x2202, 0, "Din_Simulate", "입력 시뮬레이션", "Unsigned8", "RW",
    "Bit N-1 set: input N is forced active from the workbench, whatever its terminal shows. Clear all bits before running the machine.",
    "비트 N-1이 1이면 단자 상태와 관계없이 입력 N을 워크벤치에서 강제로 동작시킵니다. 기계를 운전하기 전에 모두 해제하십시오.",
    kinds="sw")
add(0x2203, 0, "Din_Internal", "입력 유효 상태", "Unsigned8", "RO",
    "Bit N-1: effective state of input N after polarity and simulation, as the drive's functions see it.",
    "비트 N-1: 극성과 시뮬레이션을 반영한 입력 N의 유효 상태로, 드라이브 기능이 실제로 보는 값입니다.")
add(0x2204, 0, "Din_Real", "입력 단자 상태", "Unsigned8", "RO",
    "Bit N-1: physical level at input terminal N (1 = voltage present). Compare with Din_Internal to find polarity or wiring mistakes.",
    "비트 N-1: 입력 단자 N의 실제 전압 상태(1 = 전압 있음)입니다. 입력 유효 상태와 비교해 극성이나 배선 오류를 찾으십시오.")
for n in range(1, 9):
    add(0x2210, n, f"Dout{n}_Function", f"출력 {n} 기능", "Unsigned16", "RW",
        f"Function driving digital output {n}; the code is the hex number after the comma in the function list (0 not used).",
        f"디지털 출력 {n}을 구동하는 기능입니다. 코드는 기능 목록에서 쉼표 뒤의 16진수이며 0은 사용 안 함입니다.",
        kinds=kinds_with(OUT_CHANNELS, n))
add(0x2211, 0, "Dout_Polarity", "출력 접점 극성", "Unsigned8", "RW",
    "Bit N-1 set: output N is inverted (NC, conducting while its function is inactive). Use NC for alarm outputs so that a dead drive reads as an alarm.",
    "비트 N-1이 1이면 출력 N을 반전합니다(b접점, 기능이 꺼져 있을 때 도통). 알람 출력은 드라이브가 꺼져도 알람으로 보이도록 b접점으로 쓰십시오.")
add(0x2212, 0, "Dout_Simulate", "출력 시뮬레이션", "Unsigned8", "RW",
    "Bit N-1 set: output N is forced on from the workbench to test wiring, whatever its function says. Clear all bits before running the machine.",
    "비트 N-1이 1이면 기능과 관계없이 출력 N을 워크벤치에서 강제로 켜서 배선을 점검합니다. 기계를 운전하기 전에 모두 해제하십시오.",
    kinds="sw")
add(0x2213, 0, "Dout_Internal", "출력 기능 상태", "Unsigned8", "RO",
    "Bit N-1: state of the function assigned to output N, before polarity and simulation.",
    "비트 N-1: 출력 N에 할당된 기능의 상태로, 극성과 시뮬레이션 적용 전 값입니다.")
add(0x2214, 0, "Dout_Real", "출력 단자 상태", "Unsigned8", "RO",
    "Bit N-1: level actually driven at output terminal N (1 = conducting).",
    "비트 N-1: 출력 단자 N에 실제로 내보내는 상태(1 = 도통)입니다.")

# --- Maker area: automatic run ----------------------------------------------

add(0x2310, 1, "Autorun positive value", "자동 운전 정방향 값", "Integer32", "RW",
    "Modes 1 to 3: forward run time in ms. Mode 4: forward target position in counts.",
    "모드 1~3: 정방향 운전 시간(ms). 모드 4: 정방향 목표 위치(카운트)입니다.",
    kinds="s")
add(0x2310, 2, "Autorun negative value", "자동 운전 역방향 값", "Integer32", "RW",
    "Modes 1 to 3: reverse run time in ms. Mode 4: reverse target position in counts.",
    "모드 1~3: 역방향 운전 시간(ms). 모드 4: 역방향 목표 위치(카운트)입니다.",
    kinds="s")
add(0x2310, 3, "Autorun mode", "자동 운전 모드", "Unsigned8", "RW",
    "0 stops. 1 forward and reverse in turn by time, 2 forward on/off cycle, 3 reverse on/off cycle (velocity mode); 4 back and forth between the two positions with a halt (position mode). For run-in and burn-in tests without a controller.",
    "0 정지. 1 정역 교대(시간), 2 정방향 반복, 3 역방향 반복(속도 모드), 4 두 위치 왕복과 정지 시간(위치 모드)입니다. 상위 제어기 없이 길들이기·에이징 시험에 씁니다.",
    kinds="s")
# The wheel runs only the speed cycles: it has no point-to-point cycle and so
# no halt time.
add(0x2310, 1, "Autorun positive value", "자동 운전 정방향 값", "Integer32", "RW",
    "Forward run time in ms for the speed cycles (modes 1 and 2).",
    "속도 반복 운전(모드 1, 2)의 정방향 운전 시간(ms)입니다.",
    kinds="w")
add(0x2310, 2, "Autorun negative value", "자동 운전 역방향 값", "Integer32", "RW",
    "Reverse run time in ms for the speed cycles (modes 1 and 3).",
    "속도 반복 운전(모드 1, 3)의 역방향 운전 시간(ms)입니다.",
    kinds="w")
add(0x2310, 3, "Autorun mode", "자동 운전 모드", "Unsigned8", "RW",
    "0 stops. 1 forward and reverse in turn by time, 2 forward on/off cycle, 3 reverse on/off cycle. For wheel run-in with the vehicle jacked up.",
    "0 정지. 1 정역 교대(시간), 2 정방향 반복, 3 역방향 반복입니다. 차량을 들어 올린 상태에서 휠 길들이기에 씁니다.",
    kinds="w")
add(0x2310, 4, "Autorun halt time", "자동 운전 정지 시간", "Unsigned16", "RW",
    "Mode 4 only: dwell time in ms at each end position before the next move.",
    "모드 4 전용: 각 끝 위치에서 다음 이동 전까지 머무는 시간(ms)입니다.",
    kinds="s")

# --- Maker area: brushless motor data ----------------------------------------

add(0x2410, 1, "Motor pole pairs", "모터 극쌍 수", "Unsigned8", "RW",
    "Number of pole pairs of the brushless motor; with the hall sensors it gives six commutation steps per pole pair.",
    "BLDC 모터의 극쌍 수입니다. 홀 센서와 함께 극쌍당 여섯 번의 정류 단계가 됩니다.",
    kinds="b")
add(0x2410, 2, "Hall sensor phase order", "홀 센서 상 순서", "Unsigned8", "RW",
    "0 to 5: order in which the hall signals are mapped to the motor phases. Run the auto-detection or swap until the motor turns smoothly both ways at low current.",
    "0~5: 홀 신호를 모터 상에 연결하는 순서입니다. 자동 검출을 하거나, 낮은 전류에서 양방향으로 부드럽게 돌 때까지 바꿔 보십시오.",
    kinds="b")
add(0x2410, 3, "Motor rated speed", "모터 정격 속도", "Unsigned16", "RW",
    "Rated speed of the brushless motor in rpm, from its nameplate.",
    "BLDC 모터 명판의 정격 속도(rpm)입니다.",
    kinds="b")
add(0x2410, 4, "Speed input source", "속도 지령 입력", "Unsigned8", "RW",
    "0 serial link (0x60FF), 1 analogue input, 2 internal preset speeds selected by digital inputs.",
    "0 시리얼 통신(0x60FF), 1 아날로그 입력, 2 디지털 입력으로 고르는 내부 설정 속도입니다.",
    kinds="b")

# --- Maker area: store, initialise, reboot -----------------------------------

for n, (area, areaKo) in enumerate([
        ("control loop", "제어 루프"), ("motion profile", "모션 프로파일"), ("digital I/O", "디지털 입출력"),
        ("motor", "모터"), ("protection", "보호 기능"), ("communication", "통신"), ("wheel application", "휠 응용")], 1):
    add(0x2FE5, n, f"Store {area} parameters", f"{areaKo} 파라미터 저장", "Unsigned8", "RW",
        f"Write 1 to store the {area} parameters in non-volatile memory. Reads 1 while storing and 0 when done; do not switch off before it reads 0.",
        f"1을 쓰면 {areaKo} 파라미터를 비휘발성 메모리에 저장합니다. 저장 중에는 1, 끝나면 0으로 읽히며 0이 되기 전에 전원을 끄지 마십시오.",
        kinds="w")
add(0x2FF0, 1, "Save control parameters", "제어 파라미터 저장", "Unsigned16", "RW",
    "Write 1 to store the control parameters (gains, limits, I/O, profile) in non-volatile memory. Write 10 to reset them to factory values in RAM; store afterwards to keep the reset.",
    "1을 쓰면 제어 파라미터(게인, 제한값, 입출력, 프로파일)를 비휘발성 메모리에 저장합니다. 10을 쓰면 RAM의 값을 공장 초기값으로 되돌리며, 유지하려면 이어서 저장하십시오.",
    kinds="sb")
add(0x2FF0, 3, "Save motor parameters", "모터 파라미터 저장", "Unsigned16", "RW",
    "Write 1 to store the motor and encoder data in non-volatile memory. Needed after changing the motor or after auto-tuning its electrical data.",
    "1을 쓰면 모터와 엔코더 데이터를 비휘발성 메모리에 저장합니다. 모터를 바꾸었거나 전기 특성을 자동 측정한 뒤에 필요합니다.",
    kinds="sb")
add(0x2FFF, 0, "Reboot", "드라이브 재시작", "Unsigned16", "WO",
    "Writing the reboot key restarts the drive firmware, as after a power cycle; any other value is ignored. Unsaved changes are lost and the link drops for a moment.",
    "재시작 키를 쓰면 전원을 다시 켠 것처럼 펌웨어를 재시작합니다. 다른 값은 무시됩니다. 저장하지 않은 변경은 사라지고 통신이 잠시 끊깁니다.")

# --- CiA 402: device control -------------------------------------------------

add(0x603F, 0, "Error code", "에러 코드", "Unsigned16", "RO",
    "Code of the active alarm, 0 when there is none. Look it up on the Alarm Diagnostics screen.",
    "현재 알람의 코드이며 알람이 없으면 0입니다. 알람 진단 화면에서 내용을 확인하십시오.")
add(0x6040, 0, "Controlword", "제어 워드", "Unsigned16", "RW",
    "CiA 402 state machine commands. 0x06 shutdown, 0x07 switch on, 0x0F enable operation, 0x80 fault reset; bit 4 starts a new set-point in profile position, bit 8 halts.",
    "CiA 402 상태 머신 명령입니다. 0x06 셧다운, 0x07 스위치 온, 0x0F 운전 허가, 0x80 알람 리셋이며, 프로파일 위치에서 비트 4는 새 목표 시작, 비트 8은 일시 정지입니다.")
add(0x6041, 0, "Statusword", "상태 워드", "Unsigned16", "RO",
    "CiA 402 drive state. Bit 0 ready to switch on, 1 switched on, 2 operation enabled, 3 fault, 5 quick stop, 6 switch on disabled, 10 target reached, 12/13 mode specific (set-point acknowledged, homing attained).",
    "CiA 402 드라이브 상태입니다. 비트 0 준비, 1 스위치 온, 2 운전 허가, 3 알람, 5 급정지, 6 스위치 온 금지, 10 목표 도달, 12/13은 모드별 의미(목표 수신, 원점복귀 완료)입니다.")
add(0x605A, 0, "Quick stop option code", "급정지 동작 코드", "Integer16", "RW",
    "How a quick stop ends: 1 ramp with profile deceleration, 2 ramp with quick stop deceleration, 3 at current limit, then disable; 5 to 7 the same but stay in quick stop.",
    "급정지 방법입니다. 1 프로파일 감속, 2 급정지 감속, 3 전류 제한으로 정지 후 전원 차단, 5~7은 같은 방법으로 정지 후 급정지 상태 유지입니다.")
add(0x605B, 0, "Shutdown option code", "셧다운 동작 코드", "Integer16", "RW",
    "Reaction to the shutdown command: 0 disable at once (motor coasts), 1 decelerate, then disable.",
    "셧다운 명령 시 동작입니다. 0 즉시 출력 차단(자유 정지), 1 감속 후 차단입니다.")
add(0x605C, 0, "Disable operation option code", "운전 해제 동작 코드", "Integer16", "RW",
    "Reaction to disable operation: 0 disable at once (motor coasts), 1 decelerate, then disable.",
    "운전 해제 명령 시 동작입니다. 0 즉시 출력 차단(자유 정지), 1 감속 후 차단입니다.")
add(0x605D, 0, "Halt option code", "일시 정지 동작 코드", "Integer16", "RW",
    "How the halt bit (controlword bit 8) stops the axis: 1 profile deceleration, 2 quick stop deceleration, 3 current limit.",
    "일시 정지 비트(제어 워드 비트 8)의 정지 방법입니다. 1 프로파일 감속, 2 급정지 감속, 3 전류 제한입니다.")
add(0x605E, 0, "Fault reaction option code", "알람 발생 시 동작 코드", "Integer16", "RW",
    "Reaction to an alarm: 0 disable at once, 1 profile deceleration, 2 quick stop deceleration, 3 current limit. Faults of the power stage always disable at once.",
    "알람 발생 시 동작입니다. 0 즉시 차단, 1 프로파일 감속, 2 급정지 감속, 3 전류 제한입니다. 전력부 이상은 항상 즉시 차단합니다.")
add(0x6060, 0, "Modes of operation", "운전 모드", "Integer8", "RW",
    "Requested mode: 1 profile position, 3 profile velocity, 4 profile torque, 6 homing. Only the modes this product lists are accepted.",
    "요청 운전 모드입니다. 1 프로파일 위치, 3 프로파일 속도, 4 프로파일 토크, 6 원점복귀이며, 제품이 지원하는 모드만 받습니다.")
add(0x6061, 0, "Modes of operation display", "운전 모드 표시", "Integer8", "RO",
    "Mode the drive actually runs in; it follows 0x6060 once the drive has accepted the change.",
    "드라이브가 실제로 동작 중인 모드입니다. 드라이브가 변경을 받아들이면 0x6060을 따라갑니다.")

# --- CiA 402: position --------------------------------------------------------

add(0x6062, 0, "Position demand value", "위치 지령값", "Integer32", "RO",
    "Position set-point produced by the profile generator for this cycle.",
    "프로파일 생성기가 이번 주기에 만든 위치 지령입니다.",
    unit="pos", kinds="sw")
add(0x6063, 0, "Position actual internal value", "실제 위치 (내부값)", "Integer32", "RO",
    "Measured position in encoder counts, before the position factor.",
    "위치 환산 전의 측정 위치(엔코더 카운트)입니다.",
    unit="pos", kinds="sw")
add(0x6063, 0, "Position actual internal value", "실제 위치 (내부값)", "Integer32", "RO",
    "Hall sensor step counter: six steps per pole pair. Coarse; use it for travel counting, not for positioning.",
    "홀 센서 단계 카운터로 극쌍당 여섯 단계입니다. 분해능이 낮으므로 이동량 계수에만 쓰고 위치 결정에는 쓰지 마십시오.",
    kinds="b")
add(0x6064, 0, "Position actual value", "실제 위치", "Integer32", "RO",
    "Measured position in user position units (with this drive's unity position factor equal to counts).",
    "사용자 위치 단위의 측정 위치입니다(이 드라이브는 위치 환산 계수가 1이므로 카운트와 같습니다).",
    unit="pos", kinds="sw")
add(0x6065, 0, "Following error window", "위치 편차 허용 범위", "Unsigned32", "RW",
    "Largest allowed difference between demanded and actual position. Exceeded for longer than the timeout, it raises the following error alarm.",
    "위치 지령과 실제 위치 차이의 허용 최대값입니다. 타임아웃보다 오래 넘으면 위치 편차 과대 알람이 발생합니다.",
    unit="pos", kinds="sw")
add(0x6066, 0, "Following error time out", "위치 편차 타임아웃", "Unsigned16", "RW",
    "Time in ms the following error may stay outside its window before the alarm.",
    "위치 편차가 허용 범위를 벗어나 있어도 되는 시간(ms)입니다.",
    kinds="sw")
add(0x6067, 0, "Position window", "위치 결정 완료 범위", "Unsigned32", "RW",
    "Distance around the target within which the target counts as reached (statusword bit 10).",
    "목표 위치 주변에서 목표 도달(상태 워드 비트 10)로 인정하는 범위입니다.",
    unit="pos", kinds="sw")
add(0x6068, 0, "Position window time", "위치 결정 완료 시간", "Unsigned16", "RW",
    "Time in ms the position must stay inside the window before target reached is set.",
    "목표 도달을 알리기 전에 위치가 완료 범위 안에 머물러야 하는 시간(ms)입니다.",
    kinds="sw")

# --- CiA 402: velocity --------------------------------------------------------

add(0x6069, 0, "Velocity sensor actual value", "속도 센서 실제값", "Integer32", "RO",
    "Raw speed from the feedback sensor, before filtering, in internal velocity units.",
    "필터 적용 전 피드백 센서 속도(내부 속도 단위)입니다.")
add(0x606B, 0, "Velocity demand value", "속도 지령값", "Integer32", "RO",
    "Speed set-point at the input of the velocity loop.",
    "속도 루프 입력의 속도 지령입니다.",
    unit="vel")
add(0x606C, 0, "Velocity actual value", "실제 속도", "Integer32", "RO",
    "Filtered measured speed. Shown in rpm in the status line once the conversion objects have been read.",
    "필터를 거친 측정 속도입니다. 환산 객체를 읽은 뒤에는 상태 표시줄에 rpm으로 표시됩니다.",
    unit="vel")
add(0x606D, 0, "Velocity window", "속도 도달 범위", "Unsigned16", "RW",
    "Speed band around the target velocity within which the target counts as reached in profile velocity mode.",
    "프로파일 속도 모드에서 목표 도달로 인정하는 목표 속도 주변 범위입니다.")
add(0x606E, 0, "Velocity window time", "속도 도달 시간", "Unsigned16", "RW",
    "Time in ms the speed must stay inside the velocity window before target reached is set.",
    "목표 도달을 알리기 전에 속도가 도달 범위 안에 머물러야 하는 시간(ms)입니다.")
add(0x606F, 0, "Velocity threshold", "영속도 기준", "Unsigned16", "RW",
    "Speed below which the axis counts as stopped (zero speed output, brake timing).",
    "이 속도보다 느리면 정지로 판단합니다(영속도 출력, 브레이크 타이밍에 사용).")
add(0x6070, 0, "Velocity threshold time", "영속도 판정 시간", "Unsigned16", "RW",
    "Time in ms the speed must stay below the threshold before the axis counts as stopped.",
    "정지로 판단하기 전에 속도가 기준 아래에 머물러야 하는 시간(ms)입니다.")

# --- CiA 402: torque and current ---------------------------------------------

add(0x6071, 0, "Target torque", "목표 토크", "Integer16", "RW",
    "Torque set-point in profile torque mode, in 0.1 % of rated torque. The sign sets the direction.",
    "프로파일 토크 모드의 토크 지령(정격 토크의 0.1 % 단위)입니다. 부호가 방향을 정합니다.")
add(0x6072, 0, "Max torque", "최대 토크", "Unsigned16", "RW",
    "Torque limit in all modes, in 0.1 % of rated torque.",
    "모든 모드에 적용되는 토크 제한(정격 토크의 0.1 % 단위)입니다.")
add(0x6073, 0, "Max current", "최대 전류", "Unsigned16", "RW",
    "Current limit in 0.1 % of the motor rated current (0x6075). Never set it above the motor's peak current.",
    "모터 정격 전류(0x6075)의 0.1 % 단위 전류 제한입니다. 모터의 최대 전류보다 크게 설정하지 마십시오.")
add(0x6074, 0, "Torque demand", "토크 지령값", "Integer16", "RO",
    "Torque set-point at the current loop, in 0.1 % of rated torque.",
    "전류 루프에 들어가는 토크 지령(정격 토크의 0.1 % 단위)입니다.")
add(0x6075, 0, "Motor rated current", "모터 정격 전류", "Unsigned32", "RW",
    "Continuous current of the motor in mA, from its nameplate. All per-mille current values refer to it.",
    "모터 명판의 연속 정격 전류(mA)입니다. 0.1 % 단위 전류값은 모두 이 값을 기준으로 합니다.")
add(0x6076, 0, "Motor rated torque", "모터 정격 토크", "Unsigned32", "RW",
    "Continuous torque of the motor in mNm. All per-mille torque values refer to it.",
    "모터의 연속 정격 토크(mNm)입니다. 0.1 % 단위 토크값은 모두 이 값을 기준으로 합니다.")
add(0x6077, 0, "Torque actual value", "실제 토크", "Integer16", "RO",
    "Torque estimated from the measured current, in 0.1 % of rated torque.",
    "측정 전류로 추정한 토크(정격 토크의 0.1 % 단위)입니다.")
add(0x6078, 0, "Current actual value", "실제 전류", "Integer16", "RO",
    "Measured torque-producing (q-axis) current in current counts; see 0x6510/03 for the scale. Shown as Iq in the status line.",
    "측정한 토크 전류(q축 전류)로 단위는 전류 카운트입니다(환산은 0x6510/03). 상태 표시줄의 Iq 값입니다.",
    unit="cur", kinds="sw")
add(0x6078, 0, "Current actual value", "실제 전류", "Integer16", "RO",
    "Measured motor current in 0.01 A. Shown as Iq in the status line.",
    "측정한 모터 전류(0.01 A 단위)입니다. 상태 표시줄의 Iq 값입니다.",
    unit="cur", kinds="b")
add(0x6079, 0, "DC link circuit voltage", "DC 링크 전압", "Unsigned32", "RO",
    "Voltage of the drive's DC bus in mV. A sagging value under load points to a weak supply or long supply cables.",
    "DC 버스 전압(mV)입니다. 부하 시 크게 떨어지면 전원 용량 부족이나 긴 전원 배선을 의심하십시오.")

# --- CiA 402: profile position ----------------------------------------------

add(0x607A, 0, "Target position", "목표 위치", "Integer32", "RW",
    "Target of the next profile position move; absolute or relative as controlword bit 6 says. Started by controlword bit 4.",
    "다음 프로파일 위치 이동의 목표입니다. 절대/상대는 제어 워드 비트 6이 정하고, 비트 4로 시작합니다.",
    unit="pos", kinds="sw")
add(0x607B, 1, "Min position range limit", "위치 범위 최소값", "Integer32", "RW",
    "Lower end of the position range; positions wrap around to the upper end (for rotary tables). Equal limits switch wrapping off.",
    "위치 범위의 하한입니다. 위치가 상한으로 넘어가며 순환합니다(회전 테이블용). 두 값이 같으면 순환하지 않습니다.",
    unit="pos", kinds="s")
add(0x607B, 2, "Max position range limit", "위치 범위 최대값", "Integer32", "RW",
    "Upper end of the position range used for wrap-around.",
    "순환에 쓰는 위치 범위의 상한입니다.",
    unit="pos", kinds="s")
add(0x607C, 0, "Home offset", "원점 오프셋", "Integer32", "RW",
    "Distance from the found home position to the zero of the position scale. Applied at the end of homing.",
    "찾은 원점과 위치 좌표 0점 사이의 거리입니다. 원점복귀가 끝날 때 적용됩니다.",
    unit="pos", kinds="s")
add(0x607D, 1, "Min software position limit", "소프트웨어 위치 제한 (하한)", "Integer32", "RW",
    "Lowest target accepted after homing; moves beyond it stop at the limit. Both limits 0 switch the check off.",
    "원점복귀 후 받는 가장 작은 목표 위치입니다. 넘는 이동은 제한 위치에서 멈추며, 두 값이 모두 0이면 검사하지 않습니다.",
    unit="pos", kinds="s")
add(0x607D, 2, "Max software position limit", "소프트웨어 위치 제한 (상한)", "Integer32", "RW",
    "Highest target accepted after homing; moves beyond it stop at the limit.",
    "원점복귀 후 받는 가장 큰 목표 위치입니다. 넘는 이동은 제한 위치에서 멈춥니다.",
    unit="pos", kinds="s")
add(0x607E, 0, "Polarity", "회전 방향 극성", "Unsigned8", "RW",
    "Bit 7 inverts position commands and feedback, bit 6 velocity. Use it when the machine's positive direction is the motor's negative one.",
    "비트 7은 위치 지령과 피드백을, 비트 6은 속도를 반전합니다. 기계의 정방향이 모터의 역방향일 때 씁니다.")
add(0x607F, 0, "Max profile velocity", "최대 프로파일 속도", "Unsigned32", "RW",
    "Upper limit for profile velocity and target velocity in every profile mode.",
    "모든 프로파일 모드에서 프로파일 속도와 목표 속도의 상한입니다.",
    unit="vel")
add(0x6080, 0, "Max motor speed", "최대 모터 속도", "Unsigned32", "RW",
    "Highest motor speed in rpm, from the motor data. The drive never commands more.",
    "모터 데이터의 최고 속도(rpm)입니다. 드라이브는 이보다 빠른 지령을 내지 않습니다.")
add(0x6081, 0, "Profile velocity", "프로파일 속도", "Unsigned32", "RW",
    "Cruise speed of profile position moves.",
    "프로파일 위치 이동의 정속 구간 속도입니다.",
    unit="vel", kinds="sw")
add(0x6082, 0, "End velocity", "종료 속도", "Unsigned32", "RW",
    "Speed at which a profile position move arrives at its target; normally 0.",
    "프로파일 위치 이동이 목표에 도착할 때의 속도이며 보통 0입니다.",
    unit="vel", kinds="s")
add(0x6083, 0, "Profile acceleration", "프로파일 가속도", "Unsigned32", "RW",
    "Acceleration of profile moves and jogs.",
    "프로파일 이동과 조그 운전의 가속도입니다.",
    unit="acc")
add(0x6084, 0, "Profile deceleration", "프로파일 감속도", "Unsigned32", "RW",
    "Deceleration of profile moves and jogs. Too steep a value trips the overvoltage or regeneration alarm.",
    "프로파일 이동과 조그 운전의 감속도입니다. 너무 크면 과전압이나 회생 알람이 발생합니다.",
    unit="acc")
add(0x6085, 0, "Quick stop deceleration", "급정지 감속도", "Unsigned32", "RW",
    "Deceleration used by a quick stop and, when selected, by alarms and limit switches.",
    "급정지, 그리고 설정에 따라 알람과 리밋 스위치에서 쓰는 감속도입니다.",
    unit="acc")
add(0x6086, 0, "Motion profile type", "모션 프로파일 형태", "Integer16", "RW",
    "0 linear ramp (trapezoidal), 3 jerk-limited ramp (S-curve) for smoother starts and stops.",
    "0 직선 가감속(사다리꼴), 3 저크 제한 가감속(S자)으로 출발과 정지가 더 부드럽습니다.",
    kinds="s")
add(0x6087, 0, "Torque slope", "토크 변화율", "Unsigned32", "RW",
    "Rate of change of the torque set-point in profile torque mode, in 0.1 % of rated torque per second.",
    "프로파일 토크 모드에서 토크 지령의 변화율(초당 정격 토크의 0.1 %)입니다.")
add(0x6088, 0, "Torque profile type", "토크 프로파일 형태", "Integer16", "RW",
    "0 linear torque ramp.",
    "0 직선 토크 램프입니다.",
    kinds="s")

# --- CiA 402: factors ----------------------------------------------------------

add(0x608F, 1, "Encoder increments", "엔코더 분해능", "Unsigned32", "RW",
    "Encoder counts per the number of motor revolutions in sub-index 2 (position encoder resolution).",
    "서브인덱스 2의 모터 회전수당 엔코더 카운트 수입니다(위치 엔코더 분해능).",
    kinds="sw")
add(0x608F, 2, "Motor revolutions", "모터 회전수", "Unsigned32", "RW",
    "Motor revolutions that correspond to the encoder increments of sub-index 1; normally 1.",
    "서브인덱스 1의 엔코더 카운트에 해당하는 모터 회전수로 보통 1입니다.",
    kinds="sw")
add(0x6091, 1, "Gear motor revolutions", "기어비 모터 회전수", "Unsigned32", "RW",
    "Gear ratio: motor revolutions per the driving shaft revolutions of sub-index 2.",
    "기어비: 서브인덱스 2의 출력축 회전수에 대한 모터 회전수입니다.",
    kinds="s")
add(0x6091, 2, "Gear shaft revolutions", "기어비 출력축 회전수", "Unsigned32", "RW",
    "Gear ratio: driving shaft revolutions that correspond to sub-index 1.",
    "기어비: 서브인덱스 1에 해당하는 출력축 회전수입니다.",
    kinds="s")
add(0x6092, 1, "Feed", "피드량", "Unsigned32", "RW",
    "Feed constant: travel of the load in user units per the shaft revolutions of sub-index 2 (for example the screw lead).",
    "피드 상수: 서브인덱스 2의 축 회전수당 부하 이동량(사용자 단위, 예: 볼스크루 리드)입니다.",
    kinds="s")
add(0x6092, 2, "Feed shaft revolutions", "피드 축 회전수", "Unsigned32", "RW",
    "Shaft revolutions that correspond to the feed of sub-index 1; normally 1.",
    "서브인덱스 1의 피드량에 해당하는 축 회전수로 보통 1입니다.",
    kinds="s")
add(0x6094, 1, "Velocity factor divisor", "속도 환산 계수 (분모)", "Unsigned32", "RW",
    "Divisor of the velocity factor: internal velocity = user velocity × sub-index 2 / sub-index 1. Must not be 0; on this drive sub-index 1 is the divisor.",
    "속도 환산 계수의 분모입니다. 내부 속도 = 사용자 속도 × 서브인덱스 2 / 서브인덱스 1. 0이면 안 되며, 이 드라이브는 서브인덱스 1이 분모입니다.",
    kinds="s")
add(0x6094, 2, "Velocity factor numerator", "속도 환산 계수 (분자)", "Unsigned32", "RW",
    "Numerator of the velocity factor. With both sub-indices 1, velocities are in the drive's internal units.",
    "속도 환산 계수의 분자입니다. 두 값이 모두 1이면 속도는 드라이브 내부 단위입니다.",
    kinds="s")
add(0x6097, 1, "Acceleration factor divisor", "가속도 환산 계수 (분모)", "Unsigned32", "RW",
    "Divisor of the acceleration factor: internal acceleration = user acceleration × sub-index 2 / sub-index 1. Must not be 0.",
    "가속도 환산 계수의 분모입니다. 내부 가속도 = 사용자 가속도 × 서브인덱스 2 / 서브인덱스 1이며 0이면 안 됩니다.",
    kinds="s")
add(0x6097, 2, "Acceleration factor numerator", "가속도 환산 계수 (분자)", "Unsigned32", "RW",
    "Numerator of the acceleration factor.",
    "가속도 환산 계수의 분자입니다.",
    kinds="s")

# --- CiA 402: homing -------------------------------------------------------------

add(0x6098, 0, "Homing method", "원점복귀 방법", "Integer8", "RW",
    "CiA 402 homing method number (1 to 35; negative numbers are this drive's hard-stop methods). The Homing Setup screen picks it from a description.",
    "CiA 402 원점복귀 방법 번호(1~35, 음수는 이 드라이브의 기계적 끝단 방식)입니다. 원점복귀 설정 화면에서 설명으로 고를 수 있습니다.",
    kinds="s")
add(0x6099, 1, "Speed during search for switch", "스위치 탐색 속도", "Unsigned32", "RW",
    "Fast speed used to find the home or limit switch.",
    "원점 또는 리밋 스위치를 찾을 때 쓰는 빠른 속도입니다.",
    unit="vel", kinds="s")
add(0x6099, 2, "Speed during search for zero", "원점 탐색 속도", "Unsigned32", "RW",
    "Slow speed used to find the switch edge or index pulse precisely. Lower it if homing does not repeat well.",
    "스위치 경계나 인덱스 펄스를 정밀하게 찾을 때의 느린 속도입니다. 원점 반복 정밀도가 나쁘면 낮추십시오.",
    unit="vel", kinds="s")
add(0x6099, 3, "Home on power up", "전원 투입 시 원점복귀", "Unsigned8", "RW",
    "1: run homing by itself at the first enable after power on; 0: only on request.",
    "1: 전원 투입 후 첫 운전 허가 때 자동으로 원점복귀, 0: 요청할 때만 실행합니다.",
    kinds="s")
add(0x6099, 4, "Homing current limit", "원점복귀 전류 제한", "Unsigned16", "RW",
    "Current at which a hard-stop homing method (negative method numbers) takes the mechanical stop as found, in current counts. Keep it low enough not to damage the stop.",
    "기계적 끝단 방식(음수 방법 번호)에서 끝단에 닿았다고 판단하는 전류(전류 카운트)입니다. 끝단이 손상되지 않을 만큼 낮게 두십시오.",
    unit="cur", kinds="s")
add(0x6099, 5, "Homing end behaviour", "원점복귀 종료 동작", "Unsigned8", "RW",
    "0: after finding home, move to the home offset position; 1: stop where home was detected and only set the position value.",
    "0: 원점을 찾은 뒤 원점 오프셋 위치로 이동, 1: 검출 위치에서 정지하고 위치값만 설정합니다.",
    kinds="s")
add(0x609A, 0, "Homing acceleration", "원점복귀 가속도", "Unsigned32", "RW",
    "Acceleration and deceleration during homing.",
    "원점복귀 중 가속도와 감속도입니다.",
    unit="acc", kinds="s")

# --- CiA 402: offsets, limits, monitoring ------------------------------------

add(0x60B0, 0, "Position offset", "위치 오프셋", "Integer32", "RW",
    "Offset added to the position set-point.",
    "위치 지령에 더하는 오프셋입니다.",
    unit="pos", kinds="s")
add(0x60B1, 0, "Velocity offset", "속도 오프셋", "Integer32", "RW",
    "Offset added to the velocity set-point (velocity feed-forward from a controller).",
    "속도 지령에 더하는 오프셋입니다(상위 제어기의 속도 피드포워드).",
    unit="vel", kinds="s")
add(0x60B2, 0, "Torque offset", "토크 오프셋", "Integer16", "RW",
    "Offset added to the torque set-point in 0.1 % of rated torque, for example to hold a vertical axis against gravity.",
    "토크 지령에 더하는 오프셋(정격 토크의 0.1 %)입니다. 예를 들어 수직축의 중력 보상에 씁니다.",
    kinds="s")
add(0x60C5, 0, "Max acceleration", "최대 가속도", "Unsigned32", "RW",
    "Upper limit for every acceleration the drive accepts.",
    "드라이브가 받는 모든 가속도의 상한입니다.",
    unit="acc", kinds="sw")
add(0x60C6, 0, "Max deceleration", "최대 감속도", "Unsigned32", "RW",
    "Upper limit for every deceleration the drive accepts.",
    "드라이브가 받는 모든 감속도의 상한입니다.",
    unit="acc", kinds="sw")
add(0x60E0, 0, "Positive torque limit value", "정방향 토크 제한", "Unsigned16", "RW",
    "Torque limit in the positive direction, in 0.1 % of rated torque.",
    "정방향 토크 제한(정격 토크의 0.1 %)입니다.")
add(0x60E1, 0, "Negative torque limit value", "역방향 토크 제한", "Unsigned16", "RW",
    "Torque limit in the negative direction, in 0.1 % of rated torque.",
    "역방향 토크 제한(정격 토크의 0.1 %)입니다.")
add(0x60F4, 0, "Following error actual value", "실제 위치 편차", "Integer32", "RO",
    "Present difference between demanded and actual position. Watch it in the waveform monitor while tuning.",
    "현재 위치 지령과 실제 위치의 차이입니다. 튜닝할 때 파형 모니터로 관찰하십시오.",
    unit="pos", kinds="sw")
add(0x60FA, 0, "Control effort", "위치 루프 출력", "Integer32", "RO",
    "Output of the position loop, i.e. the velocity it demands.",
    "위치 루프의 출력, 즉 위치 루프가 요구하는 속도입니다.",
    unit="vel", kinds="s")
add(0x60FC, 0, "Position demand internal value", "위치 지령값 (내부값)", "Integer32", "RO",
    "Position set-point in encoder counts.",
    "엔코더 카운트 단위의 위치 지령입니다.",
    unit="pos", kinds="sw")
add(0x60FD, 0, "Digital inputs", "디지털 입력 상태", "Unsigned32", "RO",
    "CiA 402 input summary: bit 0 negative limit switch, 1 positive limit switch, 2 home switch, 3 interlock; bits 16 to 23 follow inputs 1 to 8.",
    "CiA 402 입력 요약입니다. 비트 0 역방향 리밋, 1 정방향 리밋, 2 원점 스위치, 3 인터록이며, 비트 16~23은 입력 1~8입니다.")
add(0x60FE, 1, "Physical outputs", "물리 출력", "Unsigned32", "RW",
    "Bit 0 brake; bits 16 to 23 set outputs 1 to 8 when they are enabled in the bit mask.",
    "비트 0은 브레이크이며, 비트 16~23은 비트 마스크에서 허용된 출력 1~8을 켭니다.")
add(0x60FE, 2, "Output bit mask", "출력 비트 마스크", "Unsigned32", "RW",
    "Bits set here hand the matching physical outputs to 0x60FE/01 instead of their function.",
    "여기서 1로 설정한 비트의 출력은 기능 대신 0x60FE/01이 제어합니다.")
add(0x60FF, 0, "Target velocity", "목표 속도", "Integer32", "RW",
    "Speed set-point in profile velocity mode; the sign sets the direction. Jogging writes it.",
    "프로파일 속도 모드의 속도 지령이며 부호가 방향을 정합니다. 조그 운전이 이 값을 씁니다.",
    unit="vel")
add(0x6402, 0, "Motor type", "모터 종류", "Unsigned16", "RW",
    "CiA 402 motor type: 10 sinusoidal PM brushless, 11 trapezoidal PM brushless (hall commutation).",
    "CiA 402 모터 종류: 10 정현파 영구자석 BLDC, 11 사다리꼴 영구자석 BLDC(홀 정류)입니다.")
add(0x6403, 0, "Motor catalogue number", "모터 모델명", VS, "RO",
    "Model name of the connected motor as read from its data; shown in the dictionary only.",
    "연결된 모터의 모델명 문자열입니다. 객체 사전에 표시만 됩니다.",
    kinds="sw")
add(0x6410, 1, "Motor ID", "모터 ID", "Unsigned16", "RW",
    "Code of the motor model; choosing it loads the matching motor data. Store motor parameters after changing it.",
    "모터 모델 코드입니다. 설정하면 맞는 모터 데이터를 불러옵니다. 바꾼 뒤에는 모터 파라미터를 저장하십시오.",
    kinds="sw")
add(0x6410, 2, "Motor pole pairs", "모터 극쌍 수", "Unsigned8", "RW",
    "Number of pole pairs of the motor; wrong values make the motor run away or vibrate at enable.",
    "모터의 극쌍 수입니다. 틀리면 운전 허가 시 모터가 폭주하거나 진동합니다.",
    kinds="sw")
add(0x6410, 3, "Encoder resolution", "엔코더 분해능 (카운트/회전)", "Unsigned32", "RW",
    "Encoder counts per motor revolution. It is the base of every rpm, rps/s and revolution conversion; it must be positive.",
    "모터 1회전당 엔코더 카운트 수입니다. rpm, rps/s, 회전수 환산의 기준이므로 0보다 커야 합니다.",
    kinds="sw")
add(0x6410, 4, "Motor torque constant", "모터 토크 상수", "Unsigned32", "RW",
    "Torque constant in 0.001 Nm/A from the motor data.",
    "모터 데이터의 토크 상수(0.001 Nm/A 단위)입니다.",
    kinds="sw")
add(0x6410, 5, "Motor phase resistance", "모터 상 저항", "Unsigned32", "RW",
    "Phase-to-phase resistance in mΩ; used to set the current loop.",
    "선간 저항(mΩ)으로 전류 루프 설정에 쓰입니다.",
    kinds="sw")
add(0x6410, 6, "Motor phase inductance", "모터 상 인덕턴스", "Unsigned32", "RW",
    "Phase-to-phase inductance in µH; used to set the current loop.",
    "선간 인덕턴스(µH)로 전류 루프 설정에 쓰입니다.",
    kinds="sw")
add(0x6502, 0, "Supported drive modes", "지원 운전 모드", "Unsigned32", "RO",
    "CiA 402 bit list of the modes the firmware offers: bit 0 profile position, 2 profile velocity, 3 profile torque, 5 homing.",
    "펌웨어가 제공하는 모드의 CiA 402 비트 목록입니다. 비트 0 프로파일 위치, 2 프로파일 속도, 3 프로파일 토크, 5 원점복귀입니다.")
add(0x6510, 1, "Drive rated current", "드라이브 정격 전류", "Unsigned32", "RO",
    "Continuous output current of the drive in mA.",
    "드라이브의 연속 출력 전류(mA)입니다.",
    kinds="sw")
add(0x6510, 2, "Drive peak current", "드라이브 최대 전류", "Unsigned32", "RO",
    "Peak output current of the drive in mA, available for a few seconds.",
    "수 초 동안 낼 수 있는 드라이브 최대 출력 전류(mA)입니다.",
    kinds="sw")
add(0x6510, 3, "Current scale", "전류 환산 계수", "Unsigned32", "RO",
    "Current counts per ampere (peak). It converts the current objects to Ap; it must be positive.",
    "1 A(피크)당 전류 카운트 수입니다. 전류 객체를 Ap로 환산하는 데 쓰이며 0보다 커야 합니다.",
    kinds="sw")
