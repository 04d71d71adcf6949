"""A small writer of ".krx" documents for the import library's tests, independent of the project's
own writer: it also writes what that writer never produces (unsorted or repeated time stamps, other
creators and versions), and the tests cut and damage its output."""

import struct

# The document schema as every document stores it after the magic.
FORMAT_BLOCK = bytes.fromhex(
    "FF4802800602280302210304210102212101033030320102213313061305808480803002131113128080808080808534"
    "3030808530303202130232328030020B0B0180028203800481053006130D803434808080828281808082810730083009"
    "210A30800213068082808130130D80343480808082828180808281021311808280813021213021212130212130343313"
    "02340213058082808132021305130180130780808480803430021304130780808030343030021305130C808080303030"
    "3083808180348082808102130C80808030303030838081803413023080021303130780808030343030021303130C8080"
    "803030303083808180348082130630302180302102130221130780808030343030021302130780808480803430021302"
    "13078080803034303002130C808080303030308380818034021308808280813002800221800213038082300213038082"
    "8102130380823013028002130430808031130C1302028002800213033080213430303030303030213013083021212121"
    "3432320213028002800213038035350213038035350B0901300234033404340534063407210834800213053280828081"
    "02130413178080808080323085303434343030803636302E2E2E021303802180021302342E02130F8080828081828034"
    "8330303430810213038021801E0213088034213480353530130E30303021303430302130213021300213048002130102"
    "131C34343434808030808035212130343434212135358021212121212180021303802180130D80343434343434343434"
    "8035350213038021804885")

MAGIC = bytes([0x6B, 0x51, 0xF1, 0x03])


def number(v):
    if v < 255:
        return bytes([v])
    if v < 65535:
        return b"\xff" + struct.pack("<H", v)
    return b"\xff\xff\xff" + struct.pack("<I", v)


def text(s):
    raw = s.encode("cp1252") if isinstance(s, str) else s
    return number(len(raw)) + raw


def record(fields):
    """fields: list of (id, encoded value) in ascending order."""
    out = b"".join(number(i) + v for i, v in fields)
    return out + b"\x00"


def array(records):
    return number(len(records)) + b"".join(records)


class Signal:
    def __init__(self, name, data_type, size, unit="", text2="", calibration=None, pre_scale=None,
                 value_range=(0.0, 0.0), kind=0):
        self.name, self.data_type, self.size, self.unit, self.text2 = name, data_type, size, unit, text2
        self.calibration = calibration
        self.pre_scale = pre_scale
        self.range = value_range
        self.kind = kind

    def encode(self):
        fields = [(1, text(self.name)), (2, text(self.text2))]
        if self.calibration is not None:
            fields.append((3, struct.pack("<4d", *self.calibration)))
        fields += [(4, text(self.unit)), (5, struct.pack("<2d", *self.range))]
        if self.pre_scale is not None:
            fields.append((9, struct.pack("<2d", *self.pre_scale)))
        fields += [(10, bytes([self.data_type])), (11, bytes([self.size])), (13, bytes([self.kind]))]
        return record(fields)


class Measurement:
    def __init__(self, signals, rows, interval=(1.0, -2), start=0.0, first_reference=0.0,
                 second_reference=0.0, time_stamps=(), sample_count=None, ignore_calibration=False,
                 name="Run"):
        self.signals = signals
        self.rows = rows  # bytes of all sample rows
        self.interval = interval
        self.start, self.first_reference, self.second_reference = start, first_reference, second_reference
        self.time_stamps = list(time_stamps)
        self.sample_count = sample_count
        self.ignore_calibration = ignore_calibration
        self.name = name

    def row_size(self):
        return sum(s.size for s in self.signals)

    def encode(self):
        count = self.sample_count
        if count is None:
            count = len(self.rows) // self.row_size() if self.row_size() else 0
        header = [(1, text(self.name)), (2, text("")), (3, text("")), (4, text("")), (5, text("")),
                  (6, struct.pack("<H", 0)), (7, bytes([1 if self.ignore_calibration else 0])),
                  (8, struct.pack("<dh", *self.interval)), (11, struct.pack("<I", count)),
                  (19, struct.pack("<d", self.first_reference)), (20, struct.pack("<d", self.second_reference)),
                  (21, struct.pack("<d", self.start))]
        if self.time_stamps:
            stamps = [record([(1, struct.pack("<I", i)), (2, struct.pack("<d", t))]) for i, t in self.time_stamps]
            header.append((23, array(stamps)))
        fields = [(1, record(header)), (2, array([s.encode() for s in self.signals])),
                  (3, number(len(self.rows)) + self.rows)]
        return record(fields)


def document(measurements, creator="KORAX", version=(1, 0, 1), info=True):
    root = []
    if info:
        root.append((1, record([(1, text(creator)), (2, struct.pack("<BBH", *version))])))
    if measurements is not None:
        root.append((3, array([m.encode() for m in measurements])))
    return MAGIC + FORMAT_BLOCK + record(root)
