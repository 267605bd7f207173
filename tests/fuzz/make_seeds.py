#!/usr/bin/env python3
"""Writes the fuzzers' seed inputs into tests/fuzz/corpus/<target>/.

Each seed is a small, meaningful input in its fuzzer's format (described at the top of each
<target>_fuzz.cpp): real frames, a simulator block laid out as the simulated machine lays it out,
real device IDs and URIs, the shipped images' headers. Files named regression-* are crashing inputs
found by fuzzing; this script leaves them alone.

Run it again after changing a fuzzer's input format; then commit what changed.
"""

import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"
IMAGES = HERE.parent.parent / "resources" / "firmware"

IDENTITY = b"MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:KZ61000001;"


def u16(value):
    return struct.pack(">H", value)


def record(tag, field=b""):
    return tag.encode() + u16(len(field)) + field


def field(data):
    return u16(len(data)) + data


def write(target, name, data):
    directory = CORPUS / target
    directory.mkdir(parents=True, exist_ok=True)
    (directory / name).write_bytes(data)


# ---- LAN frames

def lan_frame(payload, start=0x03):
    frame = bytes([start]) + u16(len(payload)) + payload
    return frame + bytes([(0xFF - sum(frame)) & 0xFF])


def vendor_reply(code, status=0, data=b""):
    return lan_frame(bytes([0]) + u16(code) + bytes([status]) + data)


def bulk_reply(kind, data=b""):
    return lan_frame(bytes([kind]) + data)


def status_bytes(state, flags):
    return struct.pack("<II", state, flags)


def lan_seeds():
    status = vendor_reply(1, data=status_bytes(0x00000000, 0))
    write("lan_reply", "status-read", record("R", status) + record("v", u16(1) + u16(8)))
    write("lan_reply", "busy-then-done",
          record("R", vendor_reply(1, status=2)) + record("R", status) + record("v", u16(1) + u16(8)))
    write("lan_reply", "continue-write",
          record("R", vendor_reply(639)) + record("w", u16(639) + bytes(4) + struct.pack("<I", 0x80000001)))
    write("lan_reply", "bulk-read-longer-than-buffer",
          record("R", bulk_reply(1, bytes(range(20)))) + record("l") + record("b", u16(8)) + record("u"))
    write("lan_reply", "bulk-write-three-chunks",
          record("R", bulk_reply(2)) * 3 + record("l") + record("B", bytes(2500)) + record("u"))
    write("lan_reply", "split-reply", record("R", status[:5]) + record("R", status[5:]) + record("v", u16(1) + u16(8)))
    write("lan_reply", "two-frames-in-one-receive", record("R", status + status) + record("v", u16(1) + u16(8)))
    bad_checksum = status[:-1] + bytes([(status[-1] + 1) & 0xFF])
    write("lan_reply", "bad-checksum", record("R", bad_checksum) + record("v", u16(1) + u16(8)))
    long_field = lan_frame(bytes([0]) + u16(1) + bytes([0]) + status_bytes(0, 0))
    long_field = long_field[:2] + bytes([long_field[2] + 1]) + long_field[3:-1]
    long_field += bytes([(0xFF - sum(long_field)) & 0xFF])
    write("lan_reply", "length-field-one-too-many", record("R", long_field) + record("v", u16(1) + u16(8)))
    write("lan_reply", "probe-byte-order", record("R", vendor_reply(2, data=bytes([1, 0, 0x34, 0x12]))) + record("p"))
    # A version text: the request, the status with 10 reply bytes ready, the reply.
    write("lan_reply", "version-text",
          record("R", vendor_reply(257)) + record("R", vendor_reply(1, data=status_bytes(0, 10 << 24))) +
          record("R", vendor_reply(3, data=b"V200 B200\0")) + record("t", bytes([0])))
    # The identity: the request, the status of a finished command, the text on the bulk channel.
    write("lan_reply", "device-id",
          record("R", vendor_reply(524)) + record("R", vendor_reply(1, data=status_bytes(0, 0))) +
          record("R", bulk_reply(1, IDENTITY[:20])) + record("R", bulk_reply(1, IDENTITY[20:] + b"\0")) +
          record("i"))
    info = status_bytes(0, 0) + bytes(48)
    write("lan_reply", "info-block",
          record("R", vendor_reply(256, data=info)) + record("R", vendor_reply(256, data=info)) + record("n", u16(56)))
    write("lan_reply", "error-code",
          record("R", vendor_reply(707)) + record("R", vendor_reply(1, data=status_bytes(0, 4 << 24))) +
          record("R", vendor_reply(3, data=bytes([0x12, 0x00, 0x34, 0x00]))) + record("x"))


# ---- the simulator's block

HEADER_SIZE = 36 + 512
BUFFER_DATA = 7


def layout(offset, max_packet, capacity):
    return u16(offset) + u16(max_packet) + u16(capacity)


def block(size, control, bulk_out, bulk_in, attach=1, status=0):
    return u16(size) + layout(*control) + layout(*bulk_out) + layout(*bulk_in) + bytes([attach, status])


def action(flags, *values):
    return bytes([flags]) + b"".join(values)


def simulator_seeds():
    # The simulated machine's layout, with smaller bulk buffers; the bulk-in buffer ends exactly at
    # the end of the block.
    control = (HEADER_SIZE, 64, 64)
    bulk_out = (HEADER_SIZE + BUFFER_DATA + 64, 512, 1024)
    bulk_in = (bulk_out[0] + BUFFER_DATA + 1024, 512, 1024)
    size = bulk_in[0] + BUFFER_DATA + 1024
    machine = block(size, control, bulk_out, bulk_in)
    plain = action(0)
    status_reply = action(0x18, u16(8), bytes([0x11]))

    write("simulator_block", "status-read",
          machine + field(plain + status_reply + plain) + record("i", bytes([0xC1, 1]) + u16(1) + u16(8)))
    # 100 bytes: a full packet of 64, then a short one of 36.
    write("simulator_block", "read-in-two-packets",
          machine + field(plain + action(0x18, u16(64), bytes([0])) + action(0x18, u16(36), bytes([64])) + plain) +
          record("i", bytes([0xC1, 1]) + u16(256) + u16(100)))
    write("simulator_block", "continue-write",
          machine + field(plain * 3) + record("o", bytes([0x41, 1]) + u16(639) + bytes(8)))
    write("simulator_block", "long-write-in-chunks",
          machine + field(plain * 4) + record("o", bytes([0x41, 1]) + u16(639) + bytes(150)))
    write("simulator_block", "device-id",
          machine + field(plain + action(0x18, u16(54), bytes([0x20])) + plain) +
          record("i", bytes([0xA1, 0]) + u16(0) + u16(4092)))
    write("simulator_block", "bulk-in-whole-buffer",
          machine + field(action(0x18, u16(1024), bytes([7]))) + record("b", u16(2048)))
    write("simulator_block", "bulk-out", machine + field(plain) + record("B", bytes(range(256)) * 2))
    write("simulator_block", "bulk-out-held", block(size, control, bulk_out, bulk_in, status=0x80) + field(b"") +
          record("B", bytes(16)))
    path = "/tmp/kfw130.bin".encode("utf-16-be")
    write("simulator_block", "output-file", machine + field(plain) + record("f", path))
    write("simulator_block", "machine-goes-away",
          machine + field(action(0x20, bytes([0]))) + record("b", u16(64)) + record("b", u16(64)))
    # Only the header and a control buffer; the bulk buffers' offsets lead nowhere.
    small = HEADER_SIZE + BUFFER_DATA + 4
    write("simulator_block", "control-buffer-only",
          block(small, (HEADER_SIZE, 4, 4), (0xFFF0, 0, 0), (small, 0, 0)) + field(plain * 3) +
          record("o", bytes([0x41, 1]) + u16(631) + bytes([0])) + record("b", u16(16)))
    write("simulator_block", "offsets-moved-mid-transfer",
          machine + field(plain + action(0x19, u16(size - BUFFER_DATA - 8), u16(8), bytes([1])) + plain) +
          record("i", bytes([0xC1, 1]) + u16(1) + u16(8)))


# ---- version texts, identity, device IDs

def version_seeds():
    def unit(text, ready=None, flags=0):
        data = text + b"\0"
        return bytes([flags, len(data) if ready is None else ready]) + field(data)

    identity = bytes([0]) + field(IDENTITY[:30]) + field(b"") + field(IDENTITY[30:] + b"\0")
    write("version_text", "old-versions", bytes([0]) + unit(b"V200 B200") + unit(b"V200 B200") + identity)
    write("version_text", "up-to-date", bytes([0]) + unit(b"V310 B300") + unit(b"V300 B300") + identity)
    write("version_text", "newer-on-machine", bytes([1]) + unit(b"V999 B999") + unit(b"V301 B200") + identity)
    write("version_text", "short-texts", bytes([0]) + unit(b"V31") + unit(b"V300 B") + identity)
    write("version_text", "command-failed", bytes([0]) + unit(b"V200 B200", flags=0x10) + unit(b"V200 B200") +
          bytes([0x10]))
    write("version_text", "japanese-utf8",
          bytes([3]) + unit("V200 版B200".encode()) + unit("Ｖ３００ B300".encode()) + identity)
    write("version_text", "japanese-eucjp",
          bytes([2]) + unit("V200 版B200".encode("euc_jp")) + unit("V300 B３00".encode("euc_jp")) + identity)


def device_id_seeds():
    def reply(prefix, text):
        return u16(prefix) + text

    write("device_id", "machine", u16(0) + bytes([0]) + reply(len(IDENTITY) + 2, IDENTITY))
    write("device_id", "small-buffer", u16(16) + bytes([0]) + reply(len(IDENTITY) + 2, IDENTITY))
    write("device_id", "prefix-beyond-reply", u16(0) + bytes([0]) + reply(0x1000, IDENTITY))
    write("device_id", "prefix-below-itself", u16(0) + bytes([0]) + reply(1, IDENTITY))
    write("device_id", "prefix-without-own-bytes", u16(0) + bytes([0]) + reply(len(IDENTITY), IDENTITY))
    write("device_id", "one-byte", u16(0) + bytes([0]) + b"\x00")
    write("device_id", "request-failed", u16(0) + bytes([1]) + reply(len(IDENTITY) + 2, IDENTITY))


# ---- image headers

def small_image(path, body=b"\x00\x01\x02\x03\x04\x05"):
    """The shipped image's header with a short body; the length field fits the whole."""
    header = bytearray(path.read_bytes()[:50])
    total = 50 + len(body) + 4
    header[40:48] = b"%08X" % (total - 56)
    return bytes(header) + body + b"PUFE"


def image_seeds():
    for image in sorted(IMAGES.glob("kfw*.bin")):
        write("image_header", "header-" + image.stem, field(bytes([3, 17, 0])) + image.read_bytes()[:50])
        write("image_header", "small-" + image.stem, field(bytes([1, 49])) + small_image(image))
    write("image_header", "no-length-field", field(b"") + image_seed_header(b"MAIN V310    ", b"0000004G"))
    write("image_header", "padded-with-high-bytes", field(b"") + image_seed_header(b"C MAIN V300\x80\xff", b"00000000"))


def image_seed_header(kind, length):
    return b"PUF170604 TRV-61KZ " + kind + b"F4B62995" + length + b"B0"


# ---- URIs and names

def uri_seeds():
    uris = {
        "machine": "usb://KOVALTA/TRV-61KZ?serial=KZ61000001",
        "machine-second-interface": "usb://KOVALTA/TRV-61KZ?serial=KZ61000001&interface=1",
        "machine-without-serial": "usb://kovalta/trv-61kz",
        "percent-encoded": "usb://KOVALTA/TRV%2D61KZ?interface=0&serial=KZ61%30%30%30%30%30%31",
        "other-printer": "usb://Other%20Maker/Laser%202?serial=X2000",
        "no-model": "usb://KOVALTA/",
        "network": "socket://192.168.0.20:9100",
        "network-name": "socket://trv61kz.local",
        "network-user": "socket://user@machine:9100/",
        "ipv6": "socket://[fe80::1%25eth0]:9100",
        "ipp": "ipp://localhost/printers/TRV-61KZ",
    }
    for name, uri in uris.items():
        write("device_uri", name, uri.encode())


def name_seeds():
    names = {
        "driver-name": "KOVALTA TRV-61KZ",
        "printer-name": "TRV-61KZ_USB",
        "japanese": "フライス盤 TRV-61KZ",
        "dot": ".",
        "dot-dot": "..",
        "slash": "../../etc/passwd",
        "long": "TRV-61KZ " * 40,
        "percent": "50% done",
    }
    for name, text in names.items():
        write("object_name", name, bytes([0]) + text.encode())
    # A lone surrogate, a value beyond Unicode and a NUL, as wide characters.
    write("object_name", "wide-non-scalar", bytes([1]) + struct.pack(">III", 0xD800, 0x110000, 0) + "TRV".encode("utf-32-be"))


def text_seeds():
    write("text", "ascii", bytes([0, 0]) + b"V310 B300")
    write("text", "utf8-japanese", bytes([1, 0]) + "版 V310".encode())
    write("text", "eucjp-japanese", bytes([2, 0]) + "版 V310".encode("euc_jp"))
    write("text", "cut-sequence", bytes([3, 2]) + "版".encode())
    write("text", "invalid-utf8", bytes([1, 0]) + b"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xff")
    write("text", "surrogates", bytes([1, 0]) + b"\xd8\x00\xdc\x00\xdc\x00\xd8\x00")


# ---- the simulated machine

def machine_seeds():
    image = small_image(IMAGES / "kfw130.bin")
    start = record("w", u16(631) + bytes([0]))
    back_in_phase_1 = record("t", u16(100)) + record("t", u16(3000)) + record("t", u16(500))
    status = record("r", u16(1) + u16(8))
    written = record("t", u16(5000))
    cont = record("w", u16(639) + bytes(4) + struct.pack("<I", 0x80000001))
    write("machine_request", "install-main-firmware",
          bytes([0]) + start + back_in_phase_1 + status + record("o", image) + status + written + status + cont)
    write("machine_request", "image-in-pieces",
          bytes([1]) + start + back_in_phase_1 + record("o", image[:30]) + record("o", image[30:]) + written + status)
    write("machine_request", "image-as-job", bytes([4]) + start + back_in_phase_1 + record("j", image) + written)
    write("machine_request", "offered-image", bytes([2]) + start + record("t", u16(3100)) + record("f") + written)
    write("machine_request", "version-text",
          bytes([0]) + record("w", u16(257)) + record("r", u16(1) + u16(8)) + record("r", u16(3) + u16(255)))
    write("machine_request", "identity",
          bytes([0]) + record("w", u16(524)) + record("t", u16(50)) + record("i", u16(2048)) + record("d", u16(4092)))
    write("machine_request", "probe-and-info", bytes([1]) + record("r", u16(2) + u16(4)) + record("r", u16(256) + u16(56)))
    write("machine_request", "goes-away", bytes([0]) + record("a") + status + record("t", u16(3000)) + status)


if __name__ == "__main__":
    lan_seeds()
    simulator_seeds()
    version_seeds()
    device_id_seeds()
    image_seeds()
    uri_seeds()
    name_seeds()
    text_seeds()
    machine_seeds()
