"""Sample-set workloads timed against NumPy and orjson doing the same work in the same run, and
against the sample-set library users already know when it is installed (`pip install '.[bench]'`).

Run: PYTHONPATH=build/dev python benchmarks/sample_set.py   (prints ours, reference, ratio; build
with -DCMAKE_BUILD_TYPE=Release for numbers that mean something)
"""

import ctypes
import gc
import json
import os

import numpy as np
import orjson

import korvex as kx
from timing import best_of


def report(name, ours, reference, target):
    ratio = ours / reference
    flag = "" if ratio <= target else f"  (above the {target}x aim)"
    print(f"{name:44s} ours {ours * 1e3:9.2f} ms  reference {reference * 1e3:9.2f} ms  "
          f"ratio {ratio:5.2f}x{flag}")


def conversions(rng):
    arrays = []
    for _ in range(1000):
        a = np.zeros((100, 100))
        flat = rng.choice(10000, size=100, replace=False)
        a.flat[flat] = rng.random(100) + 0.5
        arrays.append(a)
    dense = kx.Record({"x": arrays}, [1] * len(arrays))
    sparse = dense.to_sparse()
    coo = [(np.nonzero(a), a[np.nonzero(a)]) for a in arrays]

    def numpy_to_sparse():
        return [(idx, a[idx]) for a in arrays for idx in (np.nonzero(a),)]

    def numpy_to_dense():
        out = []
        for idx, values in coo:
            z = np.zeros((100, 100))
            z[idx] = values
            out.append(z)
        return out

    report("to_sparse, 1000 x (100 x 100) at 1 %", best_of(dense.to_sparse), best_of(numpy_to_sparse), 1.5)
    report("to_dense, 1000 x (100 x 100) at 1 %", best_of(sparse.to_dense), best_of(numpy_to_dense), 1.5)


def feasibility(rng):
    samples, constraints = 100_000, 50
    violations = np.where(rng.random((constraints, samples)) < 0.02, rng.random((constraints, samples)), 0.0)
    energy = rng.random(samples)
    objective = rng.random(samples)
    evaluation = kx.Evaluation(energy=energy, objective=objective,
                               constraint_violations={f"c{k:02d}": violations[k] for k in range(constraints)})
    record = kx.Record({}, [1] * samples)
    sample_set = kx.SampleSet(record, evaluation, kx.MeasuringTime())
    counts = np.ones(samples, dtype=np.uint64)

    def numpy_feasible(rtol=1e-5, atol=1e-8):
        total = np.sum(violations, axis=0)
        keep = np.nonzero(np.abs(total) <= atol + rtol * np.abs(total))[0]
        return counts[keep], energy[keep], objective[keep], violations[:, keep]

    report("feasible(), 100000 samples x 50 constraints", best_of(sample_set.feasible),
           best_of(numpy_feasible), 1.5)


def json_forms(rng):
    arrays = [rng.random(1000) for _ in range(1000)]
    record = kx.Record({"x": arrays}, [1] * len(arrays))
    text = record.to_json()

    def orjson_dumps():
        return orjson.dumps(arrays, option=orjson.OPT_SERIALIZE_NUMPY)

    report("Record.to_json(), 1000 x 1000 float64", best_of(record.to_json), best_of(orjson_dumps), 1.0)
    report("Record.from_json(), the same text", best_of(lambda: kx.Record.from_json(text)),
           best_of(lambda: orjson.loads(text)), 1.5)


try:
    import dimod
except ImportError:  # the reference is optional; the NumPy rows and our own numbers still print
    dimod = None

SAMPLES, VARIABLES = 100_000, 100


def resident_bytes():
    """Resident memory after giving freed heap pages back, so only what is held counts."""
    gc.collect()
    try:
        ctypes.CDLL("libc.so.6").malloc_trim(0)
    except OSError:
        pass
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def against_the_library(rng):
    """10^5 samples of 100 binary variables, held as float64 by us (one variable x of shape 100)."""
    samples = (rng.random((SAMPLES, VARIABLES)) < 0.5).astype(np.float64)
    rows = [row.copy() for row in samples]  # a solver hands over one array per sample
    counts = [1] * SAMPLES
    energy = rng.random(SAMPLES)
    violation = np.where(rng.random(SAMPLES) < 0.5, 0.0, 1.0)

    def build():
        record = kx.Record({"x": rows}, counts)
        evaluation = kx.Evaluation(energy=energy, objective=energy, constraint_violations={"c": violation})
        return kx.SampleSet(record, evaluation, kx.MeasuringTime())

    ours = build()
    if dimod is None:
        print("(dimod is not installed: pip install '.[bench]' for the comparison rows)")
    else:
        labels = list(range(VARIABLES))
        theirs = dimod.SampleSet.from_samples((samples, labels), "BINARY", energy=energy)
        int8 = samples.astype(np.int8)
        report("construct a SampleSet (vs float64 samples)", best_of(build),
               best_of(lambda: dimod.SampleSet.from_samples((samples, labels), "BINARY", energy=energy)), 1.0)
        report("construct a SampleSet (vs int8 samples)", best_of(build),
               best_of(lambda: dimod.SampleSet.from_samples((int8, labels), "BINARY", energy=energy)), 2.8)
        record = theirs.record
        report("feasibility filter (vs record[mask])", best_of(ours.feasible),
               best_of(lambda: record[violation == 0.0]), 1.5)
        report("to_pandas (vs to_pandas_dataframe)", best_of(ours.to_pandas, repeat=3),
               best_of(theirs.to_pandas_dataframe, repeat=3), 1.5)

        def their_round_trip():
            text = json.dumps(theirs.to_serializable(pack_samples=True))
            return dimod.SampleSet.from_serializable(json.loads(text))

        report("JSON round trip (vs packed + json)",
               best_of(lambda: kx.SampleSet.from_json(ours.to_json()), repeat=3),
               best_of(their_round_trip, repeat=3), 1.5)
        ours_text = ours.to_json()
        their_text = json.dumps(theirs.to_serializable(pack_samples=True))
        print(f"{'':44s} text: ours {len(ours_text) / 1e6:.1f} MB, reference {len(their_text) / 1e6:.1f} MB")
        feasible_set = ours.feasible()
        report("lowest() (vs lowest())", best_of(feasible_set.lowest), best_of(theirs.lowest), 1.0)
        half = SAMPLES // 2
        sparse_half = kx.SampleSet(
            kx.Record({"x": [(([k % VARIABLES],), [1.0], (VARIABLES,)) for k in range(half)]}, [1] * half),
            kx.Evaluation(energy=energy[:half]), kx.MeasuringTime())
        their_half = theirs.truncate(half)
        report("concatenate two sparse halves (vs concatenate)",
               best_of(lambda: kx.concatenate([sparse_half, sparse_half])),
               best_of(lambda: dimod.concatenate([their_half, their_half])), 1.0)
    del ours
    before = resident_bytes()
    held = build()
    per_sample = (resident_bytes() - before) / SAMPLES
    payload = VARIABLES * 8
    aim = 1.1 * payload + 64
    flag = "" if per_sample <= aim else f"  (above the {aim:.0f} B aim)"
    print(f"{'resident memory per sample (SampleSet)':44s} ours {per_sample:9.0f} B   float64 payload {payload} B{flag}")
    del held


def main():
    rng = np.random.default_rng(7)
    conversions(rng)
    feasibility(rng)
    json_forms(rng)
    against_the_library(rng)


if __name__ == "__main__":
    main()
