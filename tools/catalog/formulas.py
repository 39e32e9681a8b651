"""Unit formulas per product kind.

Raw drive units, as the motion code scales them:
- velocity: 1 rpm = 1024 * E / 1875 internal units, E = encoder counts per
  revolution (0x6410/03); on the servo the velocity factor 0x6094 applies on
  top (sub-index 2 numerator, sub-index 1 divisor);
- acceleration: 1 rps/s = 131072 * E / 4000000 = 512 * E / 15625 internal
  units; on the servo times 0x6097/02 / 0x6097/01;
- position: encoder counts, E per revolution;
- current: 0x6510/03 counts per ampere.
The brushless drive has no conversion objects; its units are fixed (0.1 rpm,
0.1 rps/s, 0.01 A), matching the fixed factor 10 the motion code uses for it.

Each formula text has a read line ([DEC unit], raw to unit) and a write line
([unit DEC], unit to raw) so that both directions are explicit.
"""

E = "[64100320]"
V_DIV, V_NUM = "[60940120]", "[60940220]"
A_DIV, A_NUM = "[60970120]", "[60970220]"
I_SCALE = "[65100320]"


def pair(unit, read, write):
    return f"[DEC {unit}] {read}\n[{unit} DEC] {write}"


FORMULAS = {
    "s": {
        "vel": pair("rpm", f"N*1875*{V_DIV}/(1024*{E}*{V_NUM})", f"N*1024*{E}*{V_NUM}/(1875*{V_DIV})"),
        "acc": pair("rps/s", f"N*15625*{A_DIV}/(512*{E}*{A_NUM})", f"N*512*{E}*{A_NUM}/(15625*{A_DIV})"),
        "pos": pair("rev", f"N/{E}", f"N*{E}") + "\n" + pair("deg", f"N*360/{E}", f"N*{E}/360"),
        "cur": pair("Ap", f"N/{I_SCALE}", f"N*{I_SCALE}"),
    },
    "w": {
        "vel": pair("rpm", f"N*1875/(1024*{E})", f"N*1024*{E}/1875"),
        "acc": pair("rps/s", f"N*15625/(512*{E})", f"N*512*{E}/15625"),
        "pos": pair("rev", f"N/{E}", f"N*{E}") + "\n" + pair("deg", f"N*360/{E}", f"N*{E}/360"),
        "cur": pair("Ap", f"N/{I_SCALE}", f"N*{I_SCALE}"),
    },
    "b": {
        "vel": pair("rpm", "N/10", "N*10"),
        "acc": pair("rps/s", "N/10", "N*10"),
        "cur": pair("Ap", "N/100", "N*100"),
    },
}
