"""The import library as an outside program uses it: loaded with ctypes from the build tree (the path
in QIL_KRX_LIBRARY), reading documents that this suite writes itself and decodes independently."""

import ctypes as C
import datetime
import math
import os
import struct
import subprocess

import pytest

from krx_fixture_writer import Measurement, Signal, document

CLASS_ID = b"{35F0EC67-B7ED-4627-9EF6-563016B176B5}"

lib = C.CDLL(os.environ["QIL_KRX_LIBRARY"])
P = C.c_void_p
B = C.c_uint8
U32 = C.c_uint32

TYPED = [("Bool", C.c_uint8), ("Int8", C.c_int8), ("Int16", C.c_int16), ("Int32", C.c_int32),
         ("Int64", C.c_int64), ("UInt8", C.c_uint8), ("UInt16", C.c_uint16), ("UInt32", C.c_uint32),
         ("UInt64", C.c_uint64), ("Float32", C.c_float), ("Float64", C.c_double),
         ("Float80", C.c_longdouble), ("Time64", C.c_double)]

SIGNATURES = {
    "QilCreateObjectA": (P, [C.c_char_p]), "QilCreateObjectW": (P, [C.c_wchar_p]),
    "QilDestroyObject": (None, [P]), "QilGetRootProperty": (P, [P]), "QilGetType": (U32, [P]),
    "QilGetProperty": (P, [P, C.c_int32]), "QilGetPropertyEx": (P, [P, C.c_int32, C.POINTER(U32)]),
    "QilGetVectorSize": (U32, [P]), "QilGetVectorItem": (P, [P, U32]),
    "QilGetVectorItemEx": (P, [P, U32, C.POINTER(U32)]), "QilResizeVector": (B, [P, U32]),
    "QilGetIteratorItemSize": (U32, [P]), "QilGetIteratorItemCount": (U32, [P]),
    "QilRewindIterator": (B, [P]), "QilGetNextIteratorItems": (B, [P, P, U32]),
    "QilGetStringLength": (U32, [P]),
    "QilGetStringA": (B, [P, C.c_char_p, C.c_int32, C.POINTER(U32)]),
    "QilGetStringW": (B, [P, C.c_wchar_p, C.c_int32, C.POINTER(U32)]),
    "QilSetStringA": (B, [P, C.c_char_p]), "QilSetStringW": (B, [P, C.c_wchar_p]),
    "QilSetStringExA": (B, [P, C.c_char_p, C.c_int32]), "QilSetStringExW": (B, [P, C.c_wchar_p, C.c_int32]),
    "QilGetDataSize": (U32, [P]), "QilGetData": (B, [P, P, U32, C.POINTER(U32)]),
    "QilSetData": (B, [P, P, U32]),
}
for name, ctype in TYPED:
    SIGNATURES["QilGet" + name] = (B, [P, C.POINTER(ctype)])
    SIGNATURES["QilSet" + name] = (B, [P, ctype])
for name, (restype, argtypes) in SIGNATURES.items():
    getattr(lib, name).restype = restype
    getattr(lib, name).argtypes = argtypes


def test_all_51_functions_are_declared():
    assert len(SIGNATURES) == 51


# ---- helpers ------------------------------------------------------------------------------------------


class Object:
    def __init__(self):
        self.handle = lib.QilCreateObjectA(CLASS_ID)
        assert self.handle
        self.root = lib.QilGetRootProperty(self.handle)

    def close(self):
        lib.QilDestroyObject(self.handle)

    def path_property(self):
        return at(self.root, 3, 3)

    def load(self, path):
        return lib.QilSetStringA(self.path_property(), str(path).encode())

    def measurements(self):
        return at(lib.QilGetVectorItem(at(self.root, 4, 3), 0), 2)

    def measurement(self, k):
        return lib.QilGetVectorItem(self.measurements(), k)


@pytest.fixture
def obj():
    o = Object()
    yield o
    o.close()


def at(p, *indexes):
    for i in indexes:
        p = lib.QilGetProperty(p, i)
        assert p, f"no child {i}"
    return p


def get(p, name):
    ctype = dict(TYPED)[name]
    v = ctype()
    ok = getattr(lib, "QilGet" + name)(p, C.byref(v))
    return v.value if ok else None


def text(p):
    """The property's text through the two-call protocol; None when it has none."""
    n = U32(0)
    buf = C.create_string_buffer(1)
    if lib.QilGetStringA(p, buf, 0, C.byref(n)):
        return ""
    if n.value == 0:
        return None
    buf = C.create_string_buffer(n.value + 1)
    assert lib.QilGetStringA(p, buf, n.value, None)
    return buf.raw[:n.value].decode()


def wide_text(p):
    n = U32()
    lib.QilGetStringW(p, None, 0, C.byref(n))
    buf = C.create_unicode_buffer(n.value + 1)
    assert lib.QilGetStringW(p, buf, n.value, None)
    return buf.value


def read_items(it, count, pieces=None):
    size = lib.QilGetIteratorItemSize(it)
    out = b""
    for n in pieces or [count]:
        buf = C.create_string_buffer(size * n)
        assert lib.QilGetNextIteratorItems(it, buf, n)
        out += buf.raw
    return out


def day_count(dt):
    delta = dt - datetime.datetime(1899, 12, 30)
    return delta.days + delta.seconds / 86400 + delta.microseconds / 86400e6


def extended_bytes(x):
    """Ten-byte extended float of a double, decoded independently of the library."""
    if x == 0:
        return bytes(10)
    f, e = math.frexp(abs(x))
    mantissa = int(f * (1 << 64))
    exponent = e - 1 + 16383 + (0x8000 if x < 0 else 0)
    return struct.pack("<QH", mantissa, exponent)


# ---- the fixture document -------------------------------------------------------------------------------

ROWS = 50
T0 = day_count(datetime.datetime(2021, 3, 4, 10, 0, 0))
T1 = day_count(datetime.datetime(2021, 3, 4, 10, 0, 5))
T2 = day_count(datetime.datetime(2021, 3, 4, 10, 0, 7))

# name, data type, value size, struct format, unit, calibration, pre-scaling, kind
SIGNALS = [
    ("Zähler", 1, 0, None, "s", (0, 0, 1, 100), None, 0),
    ("Drehzahl", 4, 2, "<H", "1/min", (0, 0, 10, 1000), (2, 5), 0),
    ("Temperatur", 5, 2, "<h", "°C", None, (0.5, 1), 0),
    ("Druck", 7, 4, "<i", "bar", (1, 2, 3, 2), None, 0),
    ("Wert", 33, 8, "<d", "m", None, None, 5),
    ("Genau", 34, 10, None, "V", None, None, 0),
    ("Klein", 3, 1, "<b", "", (0, 0, 1, 1), (1, 0), 0),
    ("Zählwerk", 6, 4, "<I", "", None, (1, -1), 0),
    ("Leicht", 32, 4, "<f", "", None, None, 0),
    ("Groß", 9, 8, "<q", "", None, None, 0),
    ("Byte", 16, 1, "<B", "", None, None, 0),
]


def raw_value(j, r):
    return [None, r * 1000 % 65536, -r * 3, 100000 - r * 7, r / 8, r * 1.5, (r % 256) - 128,
            4000000000 + r, r / 4, -(r << 40), 200 + r][j]


def rows_bytes():
    out = b""
    for r in range(ROWS):
        for j, (_, _, _, fmt, *_rest) in enumerate(SIGNALS):
            if j == 5:
                out += extended_bytes(raw_value(j, r))
            elif fmt:
                out += struct.pack(fmt, raw_value(j, r))
    return out


def scaling(calibration, pre_scale, ignore):
    p1, r1, p2, r2 = calibration or (0, 0, 1, 1)
    if r1 == r2 or p1 == p2:
        f, o = 1.0, 0.0
    else:
        f = (p2 - p1) / (r2 - r1)
        o = p1 - f * r1
    a, b = (1, 0) if ignore or pre_scale is None else pre_scale
    return a * f, f * b + o


def fixture_measurements():
    first = Measurement(
        [Signal(n, t, s, unit=u, calibration=c, pre_scale=p, kind=k, value_range=(-3.0, 2.5))
         for n, t, s, _, u, c, p, k in SIGNALS],
        rows_bytes(), interval=(1.0, -2), time_stamps=[(10, T2), (10, T1), (5, T0), (77, T2)], name="Fahrt")
    start_1999 = day_count(datetime.datetime(1999, 7, 14, 6, 30))
    second = Measurement([Signal("Byte", 2, 1, pre_scale=(3, 3))], bytes(range(20)), interval=(-4.0, 0),
                         first_reference=day_count(datetime.datetime(2003, 5, 1)),
                         second_reference=day_count(datetime.datetime(2003, 5, 2)), start=start_1999,
                         ignore_calibration=True)
    third = Measurement([Signal("x", 2, 1)], bytes(4), time_stamps=[(0, T1), (2, T2)])
    return [first, second, third]


def write_with_project_writer(path, measurements):
    """The same document written by the project's tagged-file writer (through a small tool)."""
    def hexed(s):
        return s.encode("cp1252").hex() or "-"
    lines = []
    for m in measurements:
        count = m.sample_count if m.sample_count is not None else len(m.rows) // m.row_size()
        lines.append(f"measurement {hexed(m.name)} {m.interval[0]!r} {m.interval[1]} {count} {m.first_reference!r} "
                     f"{m.second_reference!r} {m.start!r} {int(m.ignore_calibration)}")
        lines += [f"stamp {i} {t!r}" for i, t in m.time_stamps]
        for s in m.signals:
            c = s.calibration or (0, 0, 1, 1)
            a, b = s.pre_scale or (1, 0)
            lines.append(f"signal {hexed(s.name)} {hexed(s.unit)} {s.data_type} {s.size} {s.kind} "
                         f"{c[0]!r} {c[1]!r} {c[2]!r} {c[3]!r} {a!r} {b!r} {s.range[0]!r} {s.range[1]!r}")
        lines.append(f"rows {m.rows.hex() or '-'}")
    # The tool is a program of the build with its own sanitizer run time; the one preloaded into this
    # interpreter must not reach it.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([os.environ["QIL_KRX_FIXTURE_TOOL"], str(path)], input="\n".join(lines) + "\n", text=True,
                   check=True, env=env)


@pytest.fixture(params=["project writer", "independent writer"])
def fixture_path(tmp_path, request):
    path = tmp_path / "fixture.krx"
    if request.param == "project writer":
        write_with_project_writer(path, fixture_measurements())
    else:
        path.write_bytes(document(fixture_measurements()))
    return path


# ---- objects and the fixed tree ------------------------------------------------------------------------------


def test_class_identifier_is_compared_after_parsing():
    for ident, ok in [(CLASS_ID, True), (CLASS_ID.lower(), True), (CLASS_ID[1:-1], False),
                      (CLASS_ID[:-2] + b"G}", False), (b"", False)]:
        handle = lib.QilCreateObjectA(ident)
        assert bool(handle) == ok, ident
        lib.QilDestroyObject(handle)
    handle = lib.QilCreateObjectW(CLASS_ID.decode().lower())
    assert handle
    lib.QilDestroyObject(handle)
    assert not lib.QilCreateObjectA(None)
    assert not lib.QilCreateObjectW(None)


def test_fixed_tree_and_language(obj, monkeypatch):
    monkeypatch.setenv("LC_ALL", "de_DE.UTF-8")
    assert lib.QilGetType(obj.root) == 0
    assert lib.QilGetType(obj.path_property()) == 0x42
    stored, effective = at(obj.root, 1, 1), at(obj.root, 1, 2)
    assert get(stored, "UInt16") == 1024
    assert get(effective, "UInt16") == 0x0407
    assert lib.QilSetUInt16(stored, 0x0409)
    assert get(stored, "UInt16") == 0x0409 and get(effective, "UInt16") == 0x0409
    assert get(stored, "Int8") is None and get(stored, "Float32") == 0x0409
    assert not lib.QilSetInt32(effective, 1)
    assert not lib.QilSetInt32(obj.path_property(), 1)
    assert not lib.QilSetInt32(obj.root, 1)
    assert lib.QilGetStringLength(obj.path_property()) == 0
    assert not lib.QilSetStringA(stored, b"x")


def test_null_handles_give_failure_values():
    z = None
    results = [lib.QilGetRootProperty(z), lib.QilGetType(z), lib.QilGetProperty(z, 1),
               lib.QilGetPropertyEx(z, 1, None), lib.QilGetVectorSize(z), lib.QilGetVectorItem(z, 0),
               lib.QilGetVectorItemEx(z, 0, None), lib.QilResizeVector(z, 1), lib.QilGetIteratorItemSize(z),
               lib.QilGetIteratorItemCount(z), lib.QilRewindIterator(z),
               lib.QilGetNextIteratorItems(z, C.create_string_buffer(8), 1), lib.QilGetStringLength(z),
               lib.QilGetStringA(z, C.create_string_buffer(8), 7, None),
               lib.QilGetStringW(z, C.create_unicode_buffer(8), 7, None), lib.QilSetStringA(z, b"x"),
               lib.QilSetStringW(z, "x"), lib.QilSetStringExA(z, b"x", 1), lib.QilSetStringExW(z, "x", 1),
               lib.QilGetDataSize(z), lib.QilGetData(z, C.create_string_buffer(8), 8, None),
               lib.QilSetData(z, C.create_string_buffer(8), 8)]
    for name, ctype in TYPED:
        results.append(getattr(lib, "QilGet" + name)(z, C.byref(ctype())))
        results.append(getattr(lib, "QilSet" + name)(z, ctype()))
    assert not any(results)
    lib.QilDestroyObject(z)


def test_null_texts_and_buffers_fail(obj):
    p = obj.path_property()
    assert not lib.QilSetStringA(p, None)
    assert not lib.QilSetStringW(p, None)
    assert not lib.QilGetNextIteratorItems(p, None, 1)
    assert not lib.QilGetData(p, None, 0, None)
    assert not lib.QilSetData(p, None, 0)


# ---- reading a document ----------------------------------------------------------------------------------------


def test_tree_types_and_header_values(obj, fixture_path):
    assert obj.load(fixture_path)
    assert text(obj.path_property()) == str(fixture_path)
    t = U32()
    files = lib.QilGetPropertyEx(at(obj.root, 4), 3, C.byref(t))
    assert t.value == 0x81 and lib.QilGetVectorSize(files) == 1
    assert lib.QilGetType(lib.QilGetVectorItemEx(files, 0, C.byref(t))) == 0 and t.value == 0
    assert lib.QilGetType(obj.measurements()) == 0x81
    assert lib.QilGetVectorSize(obj.measurements()) == 3
    assert not lib.QilGetVectorItem(obj.measurements(), 3)

    m = obj.measurement(0)
    assert lib.QilGetType(at(m, 2)) == 11 and get(at(m, 2), "UInt32") == ROWS
    assert get(at(m, 2), "UInt8") == ROWS and get(at(m, 2), "Int8") == ROWS
    assert lib.QilGetType(at(m, 3)) == 0x21 and get(at(m, 3), "Float64") == pytest.approx(0.01)
    assert get(at(m, 3), "Int32") is None, "0.01 is no integer"
    assert lib.QilGetType(at(m, 5)) == 0x81 and lib.QilGetVectorSize(at(m, 5)) == len(SIGNALS)

    # a negative mantissa is the reciprocal: -4 stands for 1/4 s
    assert get(at(obj.measurement(1), 3), "Float64") == 0.25


def test_time_stamps_are_sorted_cleaned_and_give_the_start(obj, fixture_path):
    assert obj.load(fixture_path)
    dates = at(obj.measurement(0), 4, 1)
    assert not lib.QilGetProperty(dates, 1) and not lib.QilGetProperty(dates, 2)
    stamps = at(dates, 4)
    assert lib.QilGetType(stamps) == 0x81
    got = [(get(at(lib.QilGetVectorItem(stamps, i), 1), "UInt64"), get(at(lib.QilGetVectorItem(stamps, i), 2), "Time64"))
           for i in range(lib.QilGetVectorSize(stamps))]
    assert got == [(5, T0), (10, T2)]
    stamp_time = at(lib.QilGetVectorItem(stamps, 0), 2)
    assert lib.QilGetType(stamp_time) == 0x28 and get(stamp_time, "Float64") is None
    assert text(stamp_time) == "2021-03-04 10:00:00.000000"

    # the third measurement's first stamp at index 0 gives its start time
    start = at(obj.measurement(2), 4, 1, 2)
    assert get(start, "Time64") == T1

    # the second's start moved into the year of its reference dates
    second = at(obj.measurement(1), 4, 1)
    assert text(at(second, 2)) == "2003-07-14 06:30:00.000000"
    assert text(at(second, 1)) == "2003-05-01 00:00:00.000000"
    assert text(at(second, 3)) == "2003-05-02 00:00:00.000000"
    assert not lib.QilGetProperty(second, 4), "no time stamps, no node 4"


def test_signals_names_units_and_converted_values(obj, fixture_path):
    assert obj.load(fixture_path)
    signals = at(obj.measurement(0), 5)
    offset_in_row = 0
    row_size = sum(s[2] for s in SIGNALS)
    for j, (name, dtype, size, fmt, unit, calibration, pre_scale, kind) in enumerate(SIGNALS):
        s = lib.QilGetVectorItem(signals, j)
        assert text(at(s, 1, 1)) == name and wide_text(at(s, 1, 1)) == name
        assert text(at(s, 3)) == unit
        raw = at(s, 4, 1)
        assert get(at(raw, 1), "UInt8") == dtype
        factor, offset = scaling(calibration, pre_scale, False)
        assert get(at(raw, 2), "Float64") == pytest.approx(factor)
        assert get(at(raw, 3), "Float64") == pytest.approx(offset)
        assert (lib.QilGetProperty(at(s, 4, 4), 1) is not None) == (kind == 5)
        if kind == 5:
            assert lib.QilGetType(at(s, 4, 4, 1)) == 1 and get(at(s, 4, 4, 1), "Bool") == 1

        converted = at(s, 4, 3)
        assert lib.QilGetType(converted) == 0x82
        assert lib.QilGetIteratorItemSize(converted) == 8 and lib.QilGetIteratorItemCount(converted) == ROWS
        values = struct.unpack(f"<{ROWS}d", read_items(converted, ROWS))
        expected = [factor * (r if dtype == 1 else raw_value(j, r)) + offset for r in range(ROWS)]
        assert values == pytest.approx(expected), name

        if size:
            location = at(raw, 4)
            assert text(at(location, 1)) == str(fixture_path)
            assert get(at(location, 3), "UInt32") == size
            assert get(at(location, 4), "UInt32") == row_size - size
            start = get(at(location, 2), "UInt64")
            data = fixture_path.read_bytes()
            it = at(raw, 5)
            assert lib.QilGetIteratorItemSize(it) == size
            got = read_items(it, ROWS)
            assert got == b"".join(data[start + r * row_size:start + r * row_size + size] for r in range(ROWS))
            if j == 1:
                assert start == data.index(rows_bytes())
        else:
            assert not lib.QilGetProperty(raw, 4) and not lib.QilGetProperty(raw, 5)
        offset_in_row += size


def test_typed_gets_widen_only_where_the_value_fits(obj, fixture_path):
    assert obj.load(fixture_path)
    signal = lib.QilGetVectorItem(at(obj.measurement(0), 5), 1)
    offset = at(signal, 4, 1, 4, 2)  # a byte offset of several hundred
    value = get(offset, "UInt64")
    assert 255 < value < 32768
    assert get(offset, "UInt8") is None and get(offset, "Int8") is None
    assert get(offset, "UInt16") == value and get(offset, "Int16") == value
    assert get(offset, "Float32") == value and get(offset, "Float80") == value
    assert get(offset, "Time64") is None
    low, high = at(signal, 6, 1), at(signal, 6, 2)  # -3.0 and 2.5, held as extended values
    assert get(low, "Int32") == -3 and get(low, "Int64") == -3 and get(low, "Int8") == -3
    assert get(low, "UInt32") is None and get(low, "Bool") is None
    assert get(high, "Int32") is None and get(high, "Float32") == 2.5 and get(high, "Float80") == 2.5
    assert get(at(signal, 4, 1, 2), "Int32") is None, "a factor of 0.02 is no integer"
    assert get(at(signal, 4, 1, 1), "UInt8") == 4 and get(at(signal, 4, 1, 1), "Float64") == 4
    assert not lib.QilSetFloat64(low, 1.0) and get(low, "Float64") == -3.0


def test_string_buffer_lengths(obj, fixture_path):
    assert obj.load(fixture_path)
    unit = at(lib.QilGetVectorItem(at(obj.measurement(0), 5), 2), 3)  # "°C": 3 UTF-8 bytes, 2 characters
    assert lib.QilGetStringLength(unit) == 3
    n = U32(99)
    buf = C.create_string_buffer(b"\xee" * 8)
    assert not lib.QilGetStringA(unit, buf, 2, C.byref(n))
    assert n.value == 3 and buf.raw[0] == 0xEE, "too small: nothing copied, the length stored"
    assert lib.QilGetStringA(unit, buf, 3, C.byref(n))
    assert buf.raw[:4] == "°C".encode() + b"\0" and buf.raw[4] == 0xEE
    assert not lib.QilGetStringA(unit, buf, -1, None)
    wbuf = C.create_unicode_buffer(8)
    assert not lib.QilGetStringW(unit, wbuf, 1, C.byref(n)) and n.value == 2
    assert lib.QilGetStringW(unit, wbuf, 2, C.byref(n)) and wbuf.value == "°C"
    assert lib.QilGetStringLength(at(obj.measurement(0), 2)) == 0, "a number has no text"
    assert not lib.QilGetStringA(at(obj.measurement(0), 2), buf, 7, None)
    assert lib.QilGetDataSize(unit) == 0 and not lib.QilGetData(unit, buf, 8, None)


def test_iterators_in_pieces_past_the_end_and_rewound(obj, fixture_path):
    assert obj.load(fixture_path)
    it = at(lib.QilGetVectorItem(at(obj.measurement(0), 5), 1), 4, 1, 5)
    whole = read_items(it, ROWS)
    assert lib.QilRewindIterator(it)
    assert read_items(it, ROWS, pieces=[7, 1, 30, 12]) == whole
    buf = C.create_string_buffer(16)
    assert not lib.QilGetNextIteratorItems(it, buf, 1), "past the end"
    assert lib.QilRewindIterator(it)
    assert read_items(it, 3) == whole[:6]
    assert not lib.QilGetNextIteratorItems(it, buf, ROWS), "more than remain"
    assert read_items(it, 1) == whole[6:8], "a failed read keeps the position"
    assert not lib.QilGetNextIteratorItems(at(obj.root, 4), buf, 1)
    assert lib.QilGetIteratorItemCount(at(obj.measurement(0), 2)) == 0


def test_a_failed_load_keeps_the_previous_tree(obj, fixture_path, tmp_path):
    assert obj.load(fixture_path)
    measurements = obj.measurements()
    it = at(lib.QilGetVectorItem(at(obj.measurement(0), 5), 4), 4, 3)
    first = read_items(it, 5)
    refused = tmp_path / "refused.krx"
    refused.write_bytes(document(fixture_measurements(), version=(2, 0, 1)))
    for bad in [tmp_path / "missing.krx", refused, tmp_path]:
        assert not obj.load(bad)
        assert text(obj.path_property()) == str(fixture_path)
        assert obj.measurements() == measurements
    assert read_items(it, 5) != first and lib.QilRewindIterator(it) and read_items(it, 5) == first


def test_a_second_load_replaces_the_tree(obj, fixture_path, tmp_path):
    other = tmp_path / "other.krx"
    other.write_bytes(document([Measurement([Signal("only", 2, 1)], b"\x07")]))
    assert obj.load(fixture_path)
    assert lib.QilSetStringW(obj.path_property(), str(other))
    assert lib.QilGetVectorSize(obj.measurements()) == 1
    assert text(obj.path_property()) == str(other)
    assert lib.QilSetStringExA(obj.path_property(), str(fixture_path).encode() + b"trailing", len(str(fixture_path)))
    assert lib.QilGetVectorSize(obj.measurements()) == 3


@pytest.mark.parametrize("creator,version,accepted", [
    ("KORAX", (1, 0, 1), True), ("KORAX", (0, 0, 7), True), ("KORAX", (2, 0, 1), False),
    ("KORAX", (1, 1, 1), False), ("KORAX", (1, 0, 0), False), ("korax", (1, 0, 1), False),
    ("KORAXX", (1, 0, 1), False)])
def test_creator_and_version_are_checked(obj, tmp_path, creator, version, accepted):
    path = tmp_path / "v.krx"
    path.write_bytes(document(fixture_measurements(), creator=creator, version=version))
    assert bool(obj.load(path)) == accepted


def test_documents_without_measurements_or_header(obj, tmp_path):
    path = tmp_path / "d.krx"
    path.write_bytes(document(None))
    assert not obj.load(path), "no measurement: nothing to show"
    path.write_bytes(document(fixture_measurements(), info=False))
    assert obj.load(path)


# ---- damaged documents ---------------------------------------------------------------------------------------------


def walk(p, depth=0):
    """Reads everything a property offers, through every function; returns the number of nodes."""
    nodes = 1
    for name, ctype in TYPED:
        get(p, name)
    lib.QilGetStringLength(p)
    text(p)
    count = lib.QilGetIteratorItemCount(p)
    size = lib.QilGetIteratorItemSize(p)
    if count and size:
        buf = C.create_string_buffer(size * min(count, 1000))
        lib.QilGetNextIteratorItems(p, buf, min(count, 1000))
        lib.QilRewindIterator(p)
    if depth > 12:
        return nodes
    for i in range(lib.QilGetVectorSize(p)):
        nodes += walk(lib.QilGetVectorItem(p, i), depth + 1)
    for index in range(1, 7):
        child = lib.QilGetProperty(p, index)
        if child:
            nodes += walk(child, depth + 1)
    return nodes


def small_document():
    m = Measurement([Signal("a", 5, 2, unit="u"), Signal("b", 34, 10)], bytes(range(24)),
                    time_stamps=[(1, T1), (0, T0)])
    return document([m, Measurement([Signal("c", 2, 1)], b"\x01\x02")])


def test_truncation_at_every_offset_never_crashes(obj, tmp_path):
    data = small_document()
    path = tmp_path / "cut.krx"
    for end in range(len(data)):
        path.write_bytes(data[:end])
        if obj.load(path):
            walk(obj.root)


def test_flipped_bytes_never_crash(obj, tmp_path):
    data = small_document()
    path = tmp_path / "flipped.krx"
    for i in range(4, len(data)):
        for mask in (0xFF, 0x01, 0x80):
            damaged = bytearray(data)
            damaged[i] ^= mask
            path.write_bytes(bytes(damaged))
            if obj.load(path):
                walk(obj.root)
