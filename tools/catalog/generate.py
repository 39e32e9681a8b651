#!/usr/bin/env python3
"""Writes assets/data/catalog.json from the tables in this folder.

Run from anywhere: python3 tools/catalog/generate.py
The JSON file is the product; this script only keeps it consistent (one
description per object shared by the products that have it, groups filtered
to the objects each product really has, groups numbered from 1).
"""

import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from formulas import FORMULAS  # noqa: E402
from objects import IN_CHANNELS, OBJECTS, OUT_CHANNELS  # noqa: E402
from products import ALARMS, GROUPS, IO_IN, IO_OUT, OPERATION_MODES  # noqa: E402

KINDS = [("servo", "s"), ("brushless", "b"), ("wheel", "w")]
ROOT = pathlib.Path(__file__).resolve().parents[2]


def object_record(obj, kind):
    record = {
        "index": f"{obj.index:04X}",
        "subIndex": f"{obj.sub:02X}",
        "name": obj.name,
        "nameKo": obj.nameKo,
        "type": obj.type,
        "access": obj.access,
        "comment": obj.comment,
        "commentKo": obj.commentKo,
    }
    if obj.unit:
        formula = FORMULAS[kind].get(obj.unit)
        if formula:
            record["unitFormula"] = formula
    return record


def function_list(functions, korean, channels):
    entries = {"num": str(channels)}
    for code, english, hangul in functions:
        entries[f"{code:02X}"] = f"{hangul if korean else english},{code:02X}"
    return entries


def product(kind):
    objects = [object_record(o, kind) for o in OBJECTS if kind in o.kinds]
    present = {r["index"] + r["subIndex"] for r in objects}
    groups = []
    for name, nameKo, keys in GROUPS:
        members = [k for k in keys if k in present]
        if members:
            groups.append({"number": len(groups) + 1, "name": name, "nameKo": nameKo, "objects": members})
    modes = OPERATION_MODES[kind]
    errors = [["N", "Code", "알람 이름", "Alarm Name", "원인", "Cause", "조치 방법", "Remedy", "해제 가능", "Resettable"]]
    for code, name, nameKo, cause, causeKo, remedy, remedyKo, reset, kinds in ALARMS:
        if kind in kinds:
            errors.append([len(errors), f"0x{code:04X}", nameKo, name, causeKo, cause, remedyKo, remedy,
                           reset[0], reset[1]])
    return {
        "objects": objects,
        "groups": groups,
        "operationModes": {"en": {m: n[0] for m, n in modes.items()}, "ko": {m: n[1] for m, n in modes.items()}},
        "io": {
            "inEn": function_list(IO_IN[kind], False, IN_CHANNELS[kind]),
            "inKo": function_list(IO_IN[kind], True, IN_CHANNELS[kind]),
            "outEn": function_list(IO_OUT[kind], False, OUT_CHANNELS[kind]),
            "outKo": function_list(IO_OUT[kind], True, OUT_CHANNELS[kind]),
        },
        "errors": errors,
    }


def main():
    catalog = {"products": {name: product(kind) for name, kind in KINDS}}
    target = ROOT / "assets" / "data" / "catalog.json"
    target.write_text(json.dumps(catalog, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
    for name, record in catalog["products"].items():
        print(f"{name}: {len(record['objects'])} objects, {len(record['groups'])} groups, "
              f"{len(record['errors']) - 1} alarms")


if __name__ == "__main__":
    main()
