#!/usr/bin/env python3
"""Writes the fuzz harnesses' seed corpora, corpus/<harness>/<seed>, from the cases below.

    fuzz/make_seeds.py [SETTINGS_RES]

The resources seeds start from the settings program's compiled resources (by default the fuzz
build's build/fuzz/Settings/Settings.res); the other seeds are written out as they stand here.
The corpora are committed: run this only when a seed is to change.
"""
import pathlib
import struct
import sys

FUZZ = pathlib.Path(__file__).resolve().parent
CORPUS = FUZZ / "corpus"


def write(harness, name, data):
    folder = CORPUS / harness
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data.encode() if isinstance(data, str) else data)


# ---- celllist: four bytes of serving cell, then cells.cfg ---------------------------------------

def cell_list(cell, text):
    return struct.pack("<i", cell) + (text.encode() if isinstance(text, str) else text)


CELL_LISTS = {
    "listed": cell_list(12345, "100\n12345\n"),
    "crlf": cell_list(777, "777\r\n99\r\n"),
    "long-line": cell_list(1, "1" * 35 + "23456\n1\n"),  # 35 units a read
    "blank-lines": cell_list(5, "\n\n\r\n\r\r\n5"),
    "utf8": cell_list(-1, "Дом\n-1\n\U0001F600x\n"),
    "saturation": cell_list(2147483647, "99999999999\n -2147483649\n+5\n"),
    "unlisted": cell_list(0, "0\n"),  # the switcher never asks for cell 0; the match is still exact
    "no-cell": "7\n",  # shorter than a cell: all list
    "byte-order-mark": cell_list(12, b"\xef\xbb\xbf12\n13\n"),  # as desktop editors save it
    "utf16": cell_list(12, "12\n".encode("utf-16")),  # no list the phone writes: not read
}

# ---- resources: compiled .res files, and a template and bar data on their own -------------------

RT_ICON, RT_DIALOG, RT_STRING, RT_RCDATA, RT_GROUP_ICON = 3, 5, 6, 10, 14


def res_entries(data):
    """(type, name, header, body) of each entry, as the resource compiler lays them out."""
    entries, offset = [], 0
    while offset + 8 <= len(data):
        size, header_size = struct.unpack_from("<II", data, offset)
        header = data[offset:offset + header_size]
        body = data[offset + header_size:offset + header_size + size]
        kind = struct.unpack_from("<HH", header, 8)
        entries.append((kind[1] if kind[0] == 0xFFFF else None, header, body))
        end = offset + header_size + size
        offset = end + (-end % 4)
    return entries


def res_file(entries):
    out = b""
    for _, header, body in entries:
        out += struct.pack("<II", len(body), len(header)) + header[8:] + body
        out += b"\0" * (-len(out) % 4)
    return out


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def entry(kind, name, body, language=0x0419):
    def ident(value):
        return struct.pack("<HH", 0xFFFF, value) if isinstance(value, int) else utf16z(value)
    header = b"\0" * 8 + ident(kind) + ident(name)
    header += b"\0" * (-len(header) % 4)
    header += struct.pack("<IHHII", 0, 0x1030, language, 0, 0)
    header = struct.pack("<II", len(body), len(header)) + header[8:]
    return (kind if isinstance(kind, int) else None, header, body)


def resources(settings_res):
    data = settings_res.read_bytes()
    write("resources", "settings.res", data)
    entries = res_entries(data)
    small = [e for e in entries if e[0] not in (RT_ICON, RT_GROUP_ICON)]
    write("resources", "settings-no-icons.res", res_file(small))
    write("resources", "settings-cut.res", res_file(small)[:200])  # ends inside an entry
    for kind, _, body in small:
        if kind == RT_DIALOG:
            write("resources", "dialog.bin", body)
        if kind == RT_RCDATA:
            write("resources", "menubar.bin", body)
    opening = entries[0]
    strings = b"".join(struct.pack("<H", len(s)) + s.encode("utf-16-le") for s in ["", "Да", "", "Нет"])
    strings += b"\0\0" * 12
    write("resources", "strings.res", res_file([opening, entry(RT_STRING, 7, strings)]))
    write("resources", "named.res", res_file([opening, entry("CUSTOM", "Data", b"\x01\x02\x03\x04"),
                                              entry(RT_RCDATA, "Bar", struct.pack("<9H", 5, 1, 0xFFFE, 103,
                                                                                  4, 16, 200, 0, 0xFFFF))]))


# ---- script: lines of the settings program's user -----------------------------------------------

SCRIPTS = {
    "story": "# add the serving cell, enable, save\nclick 1001\ntoggle 1006\nmenu 104\nanswer yes\n"
             "wait 10s\nshow\nselect 1003 0\nclose\n",
    "durations": "wait 250ms\nwait 90s\nwait 10m\nwait 2h\nwait 36500d\nwait 36501d\nwait 1x\n",
    "bad-arguments": "select 1003 -1\nanswer maybe\nclick 2147483648\nclick\nshow now\n",
    "white-space": "\tclick\t5 \r\n   \n# only a comment\nclose # and a comment\n",
    "unknown": "press 1001\n",
}

# ---- shortcut: .lnk files ----------------------------------------------------------------------


def shortcut(command, end=""):
    return f"{len(command)}#{command}{end}"


SHORTCUTS = {
    "switcher": shortcut('"\\Program Files\\Tamrisk\\Tamrisk.exe"', "\r\n"),
    "arguments": shortcut("\\Windows\\calc.exe -x"),
    "climbing": shortcut("\\Windows\\..\\..\\etc\\passwd"),
    "state-folder": shortcut("\\.\\.device\\state"),
    "utf8": shortcut("\\Мои программы\\Дом.exe"),
    "wrong-count": "99#abc",
    "hash-in-command": "3#a#c\n",
}

# ---- utf: text, quoted strings, the device state, times and durations ---------------------------

TEXTS = {
    "state": 'clock 1797933600000\nsince 1766390400000000000\nspeed 1000\nradio off\nstack widcomm\n'
             'ril silent 60000\ncell -1\ntimed "\\\\Program Files\\\\Tamrisk\\\\Tamrisk.exe" 1797934200000\n'
             'event "\\\\Program Files\\\\Tamrisk\\\\Tamrisk.exe" wakeup\n'
             'window 1 "Dialog" "Settings \\"1\\"\\n" foreground\n',
    "time": "2026-12-22T10:00:00",
    "leap-day": "2028-02-29T23:59:59",
    "duration": "36500d",
    "quoted": '"a\\"b\\\\c\\n" rest',
    "ill-formed-utf8": b"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80abc\xe2\x82",
    "utf16-units": b"\x00\xd8\x41\x00\x3d\xd8\x00\xde\x00\xdc",  # lone high, 'A', a pair, lone low
    "utf8": "Текущая сота: \U0001F4F6",
    "speed": "1e-09",
    "cell": "-2147483648",
    "stack": "bthutil-read-fails",
}

# ---- log: the device's log, as the platform writes it -------------------------------------------

PASS = [
    'device[1] launch "\\Program Files\\Tamrisk\\Tamrisk.exe" timed -> Tamrisk.exe[2]',
    "Tamrisk.exe[2] start",
    "Tamrisk.exe[2] RIL_Initialize 1 -> 0",
    "Tamrisk.exe[2] RIL_GetCellTowerInfo -> 1",
    "Tamrisk.exe[2] RIL result ok 12",
    "Tamrisk.exe[2] RIL_Deinitialize",
    'Tamrisk.exe[2] _wfopen "\\Program Files\\Tamrisk\\cells.cfg" "r" -> ok',
    "Tamrisk.exe[2] bthutil#2 BthGetMode -> 1",
    "Tamrisk.exe[2] radio on -> off",
    "Tamrisk.exe[2] bthutil#1 BthSetMode 0",
    'Tamrisk.exe[2] CeRunAppAtTime "\\Program Files\\Tamrisk\\Tamrisk.exe" 2026-12-22T10:10:00',
    "Tamrisk.exe[2] exit 0",
]
BOXES = [
    'device[3] launch "\\Program Files\\Tamrisk\\Tamrisk.exe" startup "Tamrisk.lnk" -> Tamrisk.exe[4]',
    "Tamrisk.exe[4] start",
    "Tamrisk.exe[4] RIL_Initialize 1 -> 0x80004005",
    'Tamrisk.exe[4] box up "Error!" "RIL_Initialize failed." ok',
    'Tamrisk.exe[5] start',
    'Tamrisk.exe[5] SendMessageW WCE_BTTRAY "WIDCOMM_WM_GETSTACKSTATUS" -> 4',
    "WidcommTray.exe[6] radio off -> on for Tamrisk.exe[5]",
    "Tamrisk.exe[5] exit 0",
    "device[7] box answered ok by device answer for Tamrisk.exe[4]",
    'Tamrisk.exe[4] MessageBoxW "RIL_Initialize failed." "Error!" 0x40010 -> 1',
    "device[8] boot",
]


def log(lines):
    return "".join("2026-12-22T10:00:00 " + line + "\n" for line in lines)


LOGS = {
    "pass": log(PASS),
    "boxes": log(BOXES),
    "names": log(["My App[1].exe[9] start", "Tamrisk.exe start", "Tamrisk.exe[0] start", "Tamrisk.exe[012] exit 0"]),
}


def main():
    settings_res = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else \
        FUZZ.parent / "build" / "fuzz" / "Settings" / "Settings.res"
    for name, data in CELL_LISTS.items():
        write("celllist", name, data)
    resources(settings_res)
    for name, data in SCRIPTS.items():
        write("script", name, data)
    for name, data in SHORTCUTS.items():
        write("shortcut", name, data)
    for name, data in TEXTS.items():
        write("utf", name, data)
    for name, data in LOGS.items():
        write("log", name, data)


if __name__ == "__main__":
    main()
