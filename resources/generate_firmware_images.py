#!/usr/bin/env python3
"""Writes the four synthetic TRV-61KZ firmware images into resources/firmware/.

Each image is a 50-byte ASCII header, a pseudo-random body and the trailer "PUFE". The output
depends on nothing but this script, so the committed images can be checked against it:
--check regenerates them in memory and exits with 1 when a committed file differs or is missing.
"""

import argparse
import pathlib
import struct
import sys
import zlib

FIRMWARE_DIR = pathlib.Path(__file__).resolve().parent / "firmware"

HEADER_LENGTH = 50
TRAILER = b"PUFE"
# The length field holds the total length minus this.
LENGTH_FIELD_OFFSET = 56

# (resource id, total length, unit marker, kind and version)
IMAGES = [
    (129, 68472, " ", "BOOT B300"),
    (130, 314269, " ", "MAIN V310"),
    (131, 14630, "C", "C BOOT B300"),
    (132, 64982, "C", "C MAIN V300"),
]


def image_file_name(resource_id):
    return f"kfw{resource_id}.bin"


def pseudo_random_body(seed, length):
    """xorshift32 stream, four little-endian bytes a step."""
    state = (seed * 0x9E3779B9) & 0xFFFFFFFF
    words = []
    for _ in range((length + 3) // 4):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        words.append(state)
    return struct.pack(f"<{len(words)}I", *words)[:length]


def build_header(total_length, unit_marker, kind_and_version, body):
    header = (
        "PUF"
        + "170604"
        + unit_marker
        + "TRV-61KZ"
        + " "
        + kind_and_version.ljust(13)
        + f"{zlib.crc32(body):08X}"
        + f"{total_length - LENGTH_FIELD_OFFSET:08X}"
        + "B0"
    ).encode("ascii")
    assert len(header) == HEADER_LENGTH
    return header


def build_image(resource_id, total_length, unit_marker, kind_and_version):
    body = pseudo_random_body(resource_id, total_length - HEADER_LENGTH - len(TRAILER))
    return build_header(total_length, unit_marker, kind_and_version, body) + body + TRAILER


def built_images():
    for resource_id, *layout in IMAGES:
        yield FIRMWARE_DIR / image_file_name(resource_id), build_image(resource_id, *layout)


def write_images():
    FIRMWARE_DIR.mkdir(exist_ok=True)
    for path, image in built_images():
        path.write_bytes(image)
    return 0


def check_images():
    differing = [path for path, image in built_images()
                 if not path.is_file() or path.read_bytes() != image]
    for path in differing:
        print(f"{path}: missing or differs from the generated image", file=sys.stderr)
    return 1 if differing else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare the committed images with freshly generated ones")
    return check_images() if parser.parse_args().check else write_images()


if __name__ == "__main__":
    sys.exit(main())
