"""Running a Python fuzz target from the suite: a few seconds under atheris, and fixed-seed
mutations of its seeds, which run wherever the tests run. A target is a module of this folder
with SEEDS, mutate(data, rng) and check(data)."""
import os
import random
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))


def run_under_atheris(target, tmp_path, seconds=4):
    """Runs tests/<target>.py for `seconds`; a finding (left in tmp_path) fails the caller."""
    pytest.importorskip("atheris")
    path = os.pathsep.join(filter(None, [HERE, os.environ.get("PYTHONPATH")] + [p for p in sys.path if p]))
    result = subprocess.run(
        [sys.executable, os.path.join(HERE, f"{target}.py"), f"-max_total_time={seconds}", "-timeout=10",
         f"-artifact_prefix={tmp_path}{os.sep}"],
        env=dict(os.environ, PYTHONPATH=path), capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr[-3000:]


def check_mutations(target, seed, rounds):
    """target.check on `rounds` mutations of its seeds, drawn from a generator seeded with `seed`."""
    rng = random.Random(seed)
    for _ in range(rounds):
        target.check(target.mutate(rng.choice(target.SEEDS), rng))
