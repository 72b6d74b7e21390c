#!/usr/bin/python3
"""Parse check of udev rules files, for systems whose udevadm has no `verify`.

Every line must be a rule of comma-separated KEY[{attr}]OP"value" pairs with keys and operators
udev knows; sysfs ids are compared as sysfs writes them (four lower-case hex digits); no rule may
make a device writable by everyone. With --expect-uaccess VENDOR:PRODUCT a hidraw rule must give
that device to the seat's user through TAG+="uaccess".
    checkrules.py [--expect-uaccess 4159:434c] FILE...
"""
import re
import sys

MATCH_KEYS = {"ACTION", "DEVPATH", "KERNEL", "KERNELS", "NAME", "SYMLINK", "SUBSYSTEM", "SUBSYSTEMS",
              "DRIVER", "DRIVERS", "ATTR", "ATTRS", "SYSCTL", "TAG", "TAGS", "ENV", "CONST", "TEST",
              "PROGRAM", "RESULT"}
ASSIGN_KEYS = {"NAME", "SYMLINK", "OWNER", "GROUP", "MODE", "SECLABEL", "ATTR", "SYSCTL", "ENV",
               "TAG", "RUN", "LABEL", "GOTO", "IMPORT", "OPTIONS"}
PAIR = re.compile(r'\s*([A-Z]+)(\{[^}]*\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"\\]*(?:\\.[^"\\]*)*)"\s*(,|$)')


def check_line(text):
    """Returns (errors, pairs) for one rule line."""
    errors, pairs, at = [], [], 0
    while at < len(text):
        m = PAIR.match(text, at)
        if not m:
            return [f"cannot parse at column {at + 1}: {text[at:]!r}"], pairs
        key, attr, op, value, comma = m.groups()
        keys = MATCH_KEYS if op in ("==", "!=") else ASSIGN_KEYS
        if key not in keys:
            errors.append(f"{key} cannot take {op}")
        if key in ("ATTR", "ATTRS", "ENV", "SYSCTL", "IMPORT") and attr is None:
            errors.append(f"{key} needs {{name}}")
        pairs.append((key, (attr or "")[1:-1], op, value))
        at = m.end()
        if comma == "" and at < len(text):
            return errors + [f"missing comma before column {at + 1}"], pairs
    for key, attr, op, value in pairs:
        if key == "MODE":
            if not re.fullmatch(r"0?[0-7]{3}", value):
                errors.append(f'MODE="{value}" is not an octal mode')
            elif int(value, 8) & 0o002:
                errors.append(f'MODE="{value}" makes the device writable by everyone')
        if key == "ATTRS" and attr in ("idVendor", "idProduct") and op == "==" \
                and not re.fullmatch(r"[0-9a-f]{4}", value):
            errors.append(f'{attr} "{value}" never matches: sysfs writes four lower-case hex digits')
    return errors, pairs


def main(argv):
    expect = None
    if len(argv) > 2 and argv[1] == "--expect-uaccess":
        expect = tuple(argv[2].lower().split(":"))
        argv = argv[2:]
    failed, found = False, False
    for path in argv[1:]:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines, 1):
            while line.endswith("\\") and number < len(lines):
                line = line[:-1] + lines[number]
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                continue
            errors, pairs = check_line(stripped)
            for error in errors:
                print(f"{path}:{number}: {error}")
                failed = True
            keys = {(k, a, o, v) for k, a, o, v in pairs}
            if expect and ("SUBSYSTEM", "", "==", "hidraw") in keys \
                    and ("ATTRS", "idVendor", "==", expect[0]) in keys \
                    and ("ATTRS", "idProduct", "==", expect[1]) in keys \
                    and ("TAG", "", "+=", "uaccess") in keys:
                found = True
    if expect and not found:
        print(f"no hidraw rule gives {expect[0]}:{expect[1]} to the seat (TAG+=\"uaccess\")")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
