#!/usr/bin/env python3
"""Checks of a package's image with python3-pefile, and the icon files of the identity test.

  check_image.py image PACKAGE     the image parses without warnings, its checksum holds, every
                                   resource lies in the resource section, the directory is in the
                                   order Windows searches it, the archive starts where the last
                                   section's raw data ends
  check_image.py icons A.ico B.ico the two icon files hold the same images, byte for byte
  check_image.py make-icon OUT.ico an icon of a 16x16 32-bit bitmap, a 32x32 4-bit bitmap and a
                                   256x256 PNG
"""
import struct
import sys
import zlib


def fail(message):
    print("check_image: " + message, file=sys.stderr)
    sys.exit(1)


def check_image(path):
    import pefile
    pe = pefile.PE(path)
    if pe.get_warnings():
        fail("pefile warnings: %s" % pe.get_warnings())
    if not pe.verify_checksum():
        fail("checksum 0x%08X, pefile computes 0x%08X" % (pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum()))
    rsrc_dir = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    rsrc = [s for s in pe.sections if s.VirtualAddress == rsrc_dir.VirtualAddress]
    if len(rsrc) != 1:
        fail("no section starts at the resource directory")
    rsrc = rsrc[0]
    if rsrc_dir.Size > rsrc.Misc_VirtualSize:
        fail("the resource directory is larger than its section")
    end = max(s.PointerToRawData + s.SizeOfRawData for s in pe.sections if s.SizeOfRawData)
    if pe.get_overlay_data_start_offset() != end:
        fail("the overlay starts at %s, the sections end at %d" % (pe.get_overlay_data_start_offset(), end))
    last = pe.sections[-1]
    if last.PointerToRawData + last.SizeOfRawData != end:
        fail("the last section does not end the raw data")
    image_end = max(s.VirtualAddress + max(s.Misc_VirtualSize, s.SizeOfRawData) for s in pe.sections)
    align = pe.OPTIONAL_HEADER.SectionAlignment
    if pe.OPTIONAL_HEADER.SizeOfImage != (image_end + align - 1) // align * align:
        fail("SizeOfImage 0x%X for sections ending at 0x%X" % (pe.OPTIONAL_HEADER.SizeOfImage, image_end))
    initialized = sum(s.SizeOfRawData for s in pe.sections if s.Characteristics & 0x40)
    if pe.OPTIONAL_HEADER.SizeOfInitializedData != initialized:
        fail("SizeOfInitializedData 0x%X, sections 0x%X" % (pe.OPTIONAL_HEADER.SizeOfInitializedData, initialized))
    for s in pe.sections:
        if s.PointerToRawData % pe.OPTIONAL_HEADER.FileAlignment or s.SizeOfRawData % pe.OPTIONAL_HEADER.FileAlignment:
            fail("section %s is not file-aligned" % s.Name)
        if s.VirtualAddress % align:
            fail("section %s is not section-aligned" % s.Name)

    def key(entry):
        return (0, str(entry.name)) if entry.name is not None else (1, entry.id)

    def in_order(entries, where):
        keys = [key(e) for e in entries]
        named = [k for k in keys if k[0] == 0]
        if keys != sorted(keys) or [k[1] for k in named] != sorted(k[1] for k in named):
            fail("directory %s out of order: %s" % (where, keys))

    count = 0
    in_order(pe.DIRECTORY_ENTRY_RESOURCE.entries, "of types")
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        in_order(t.directory.entries, "of names of %s" % (t.name or t.id))
        for n in t.directory.entries:
            in_order(n.directory.entries, "of languages")
            for lang in n.directory.entries:
                data = lang.data.struct
                if not (rsrc.VirtualAddress <= data.OffsetToData and
                        data.OffsetToData + data.Size <= rsrc.VirtualAddress + rsrc.Misc_VirtualSize):
                    fail("resource %s/%s outside the resource section" % (t.name or t.id, n.name or n.id))
                got = pe.get_data(data.OffsetToData, data.Size)
                if len(got) != data.Size:
                    fail("resource %s/%s cut short" % (t.name or t.id, n.name or n.id))
                count += 1
    print("pefile: %d resources, checksum 0x%08X, archive at %d" % (count, pe.OPTIONAL_HEADER.CheckSum, end))


def icon_images(path):
    data = open(path, "rb").read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1:
        fail("%s is not an icon file" % path)
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", data, 6 + 16 * i + 8)
        images.append(data[offset:offset + size])
    return images


def check_icons(expected, got):
    a, b = icon_images(expected), icon_images(got)
    if a != b:
        fail("the images differ: %s vs %s" % ([len(x) for x in a], [len(x) for x in b]))
    print("icons: %d images alike" % len(a))


def bitmap(size, bits):
    colours = 1 << bits if bits <= 8 else 0
    xor_row = (size * bits + 31) // 32 * 4
    and_row = (size + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0, 0, 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", i * 16 % 256, 255 - i, i, 0) for i in range(colours))
    pixels = bytes((x * 7 + y * 3) % 256 for y in range(size) for x in range(xor_row))
    mask = bytes(0x55 for _ in range(and_row * size))
    return header + palette + pixels + mask


def png(size):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + bytes((x ^ y) % 256 for x in range(size) for _ in range(4)) for y in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def make_icon(path):
    images = [(16, 32, bitmap(16, 32)), (32, 4, bitmap(32, 4)), (256, 32, png(256))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        colours = 16 if bits == 4 else 0
        out += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, _, data in images)
    open(path, "wb").write(out)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "image":
        check_image(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "icons":
        check_icons(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "make-icon":
        make_icon(sys.argv[2])
    else:
        fail("usage: check_image.py image PACKAGE | icons A.ico B.ico | make-icon OUT.ico")
