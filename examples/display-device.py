#!/usr/bin/env python3
"""A display device to try quarn-publish-host with: it asks for a program, takes the program's files and materials,
prints what came and writes each material to FOLDER as material-ID. The host's progress comes from its answers.

Usage: examples/display-device.py PORT [ADDRESS [FOLDER]]
"""
import os
import socket
import struct
import sys

PACKAGE_REQUEST = 0xAF259
PROGRAM = 2
MATERIAL = 4
END_OF_MATERIALS = 5


def words(*values):
    return struct.pack(">%dI" % len(values), *values)


class Device:
    def __init__(self, address, port):
        self.link = socket.create_connection((address, port))

    def take(self, length):
        data = bytearray()
        while len(data) < length:
            part = self.link.recv(length - len(data))
            if not part:
                sys.exit("The host closed the connection")
            data += part
        return bytes(data)

    # The host sends each part of a program when the device has answered the last one. 8 is this answer's length, and
    # status 1 asks for more.
    def go_on(self):
        self.link.sendall(words(8, 1))

    def take_after_length(self):
        (length,) = struct.unpack(">I", self.take(4))
        self.go_on()
        return self.take(length)

    def take_material(self, length):
        data = b""
        while len(data) < length:
            if data:
                self.go_on()
            data += self.take_after_length()
        return data


def main():
    if not 2 <= len(sys.argv) <= 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    port = int(sys.argv[1])
    address = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1"
    folder = sys.argv[3] if len(sys.argv) > 3 else "."

    device = Device(address, port)
    device.link.sendall(words(0, 0, 0, PACKAGE_REQUEST, 0, 0, 0, 0, PROGRAM) + bytes(60))
    high, low = struct.unpack_from(">II", device.take(24), 16)
    print("The materials have %d bytes" % (high << 32 | low))
    while True:
        kind, number, _, _, length = struct.unpack_from(">5I", device.take(32))
        if kind == END_OF_MATERIALS:
            break
        device.go_on()
        if kind != MATERIAL:
            data = device.take_after_length()
            device.go_on()
            print("File %d, of type %d: %r" % (number, kind, data.decode(errors="replace")))
            continue
        path = os.path.join(folder, "material-%d" % number)
        with open(path, "wb") as out:
            out.write(device.take_material(length))
        print("Material %d: %d bytes, written to %s" % (number, length, path))
    print("The program is complete")
    device.link.close()


if __name__ == "__main__":
    main()
