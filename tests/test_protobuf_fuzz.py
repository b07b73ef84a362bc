"""The reader fuzzed: a few seconds of the target in the suite, and fixed-seed mutations."""
import os
import random
import subprocess
import sys

import pytest

import fuzz_protobuf_reader
import korvex as kx

HERE = os.path.dirname(os.path.abspath(__file__))


def test_fuzz_protobuf_reader_for_a_few_seconds(tmp_path):
    pytest.importorskip("atheris")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [HERE, os.environ.get("PYTHONPATH")]
                                                             + [p for p in sys.path if p])))
    result = subprocess.run(
        [sys.executable, os.path.join(HERE, "fuzz_protobuf_reader.py"), "-max_total_time=4",
         "-timeout=10", f"-artifact_prefix={tmp_path}{os.sep}"],
        env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr[-3000:]


def test_mutated_seeds_read_and_write_back_alike():
    # The same target without atheris: fixed-seed mutations, so it runs wherever the tests run.
    rng = random.Random(20261213)
    for _ in range(4000):
        fuzz_protobuf_reader.check(fuzz_protobuf_reader.mutate(rng.choice(fuzz_protobuf_reader.SEEDS), rng))


def test_seeds_read_back_unchanged():
    for seed in fuzz_protobuf_reader.SEEDS:
        assert fuzz_protobuf_reader.canonical(kx.to_protobuf(kx.from_protobuf(seed))) == seed
