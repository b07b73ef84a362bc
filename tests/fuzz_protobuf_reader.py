"""Fuzz target for from_protobuf: any bytes must give a model object or one of the module's
refusals, and whatever reads must write again to the same bytes (UUIDs aside).

Run longer by hand:  PYTHONPATH=build/dev python tests/fuzz_protobuf_reader.py -max_total_time=600
(libFuzzer options apply; a crash, hang or any other exception is a finding). The test suite
runs it for a few seconds through tests/test_protobuf_fuzz.py. The native target for the same
reader is fuzz/protobuf_reader.cpp.
"""
import random
import re
import sys

import korvex as kx

UUID = re.compile(rb"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")
# What the reader may answer besides a value: its own refusal, a model rule the rebuilt object
# breaks, or a tree too deep.
REFUSALS = (kx.ProtobufDeserializationError, kx.ModelingError, TypeError, ValueError, IndexError,
            ZeroDivisionError, RecursionError)


def canonical(data):
    """The bytes with every UUID replaced by one fixed text of the same length."""
    return UUID.sub(b"00000000-0000-4000-8000-000000000000", data)


def seed_models():
    N = kx.Placeholder("N")
    a = kx.Placeholder("a", ndim=2)
    i = kx.Element("i", belong_to=N)
    j = kx.Element("j", belong_to=(1, N))
    k = kx.Element("k", belong_to=a[i])
    x = kx.BinaryVar("x", shape=[N, a.len_at(1)])
    y = kx.IntegerVar("y", shape=[N], lower_bound=-3, upper_bound=kx.Placeholder("u", ndim=1))
    s = kx.SemiContinuousVar("s", lower_bound=0.5, upper_bound=N * 2)
    p = kx.Problem("p", sense=kx.ProblemSense.MAXIMIZE)
    p += kx.sum([i, (j, (j != i) & (j < N - 1))], a[i, j] * x[i, j]) + kx.prod(k, k + 1) * s
    p += kx.Constraint("row", kx.sum(j, x[i, j]) == 1, forall=i)
    p += kx.Constraint("cap", y[i] <= a[i, 0] % 3, forall=[(i, i >= 1)])
    p += kx.CustomPenaltyTerm("pen", (kx.sum(i, y[i]) - 1) ** 2)
    return [p, p.constraints["cap"], p.custom_penalty_terms["pen"],
            kx.min(kx.abs(N), kx.ceil(N / 2), kx.ln(N)) ** -1.5, (N > 1) ^ (N <= 2), -7]


SEEDS = [canonical(kx.to_protobuf(m)) for m in seed_models()]
INTERESTING = [0x00, 0x01, 0x02, 0x03, 0x07, 0x08, 0x0a, 0x10, 0x12, 0x1a, 0x22, 0x7f, 0x80, 0xff]


def check(data):
    try:
        value = kx.from_protobuf(data)
    except REFUSALS:
        return
    try:
        written = kx.to_protobuf(value)
    except kx.ProtobufSerializationError as error:
        # An element over a subscripted decision variable reads but has no encoding.
        assert "runs over a subscripted decision variable" in str(error), error
        return
    again = kx.from_protobuf(written)
    assert type(again) is type(value)
    assert canonical(kx.to_protobuf(again)) == canonical(written), data


def mutate(seed, rng):
    """A few random byte edits of a seed: insertions, deletions, replacements and repeats."""
    data = bytearray(seed)
    for _ in range(rng.randint(1, 6)):
        position = rng.randint(0, len(data))
        kind = rng.randint(0, 4)
        byte = rng.choice(INTERESTING) if rng.random() < 0.5 else rng.randrange(256)
        if kind == 0:
            data.insert(position, byte)
        elif kind == 1 and data:
            del data[min(position, len(data) - 1)]
        elif kind in (2, 3) and data:
            data[min(position, len(data) - 1)] = byte
        else:
            piece = data[position:position + rng.randint(1, 16)]
            data[position:position] = piece * rng.randint(1, 20)
    return bytes(data)


def one_input(data):
    if len(data) < 2:
        return
    if data[0] % 4:
        rng = random.Random(data)
        check(mutate(SEEDS[data[1] % len(SEEDS)], rng))
    else:
        check(data[2:])


def main():
    import atheris

    atheris.Setup(sys.argv, one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
