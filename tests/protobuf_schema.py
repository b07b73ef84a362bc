"""The shipped schema compiled with grpcio-tools for Google's runtime, and a few raw wire
helpers for messages that the generated classes cannot write (unpacked ids, unknown fields,
malformed bytes)."""
import atexit
import functools
import importlib
import pathlib
import shutil
import sys
import tempfile

SCHEMA = pathlib.Path(__file__).resolve().parents[1] / "src" / "korvex" / "core" / "protobuf" / "korvex.proto"


@functools.lru_cache(maxsize=None)
def compiled():
    """The generated module (korvex_pb2), compiled once per process into a temporary directory."""
    from grpc_tools import protoc

    out = tempfile.mkdtemp(prefix="korvex_proto_")
    atexit.register(shutil.rmtree, out, True)
    status = protoc.main(["protoc", f"-I{SCHEMA.parent}", f"--python_out={out}", str(SCHEMA)])
    assert status == 0, "protoc failed on the shipped schema"
    sys.path.insert(0, out)
    try:
        return importlib.import_module("korvex_pb2")
    finally:
        sys.path.remove(out)


def varint(value):
    value &= (1 << 64) - 1
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def key(field, wire_type):
    return varint(field << 3 | wire_type)


def uint(field, value):
    return key(field, 0) + varint(value)


def delimited(field, payload):
    return key(field, 2) + varint(len(payload)) + payload
