"""Per-operation cost of building expressions, and how the ways of building a long sum grow with
its length, against symbolic libraries when they are installed (SymEngine, Pyomo, PyQUBO: the
`bench` extra), measured in the same run.

Run: PYTHONPATH=build/rel python benchmarks/expressions.py
"""

import gc
import sys
import time

import korvex as kx
from timing import best_of

try:
    import symengine
except ImportError:  # the references are optional; our own numbers still print
    symengine = None
try:
    import pyomo.environ as pyo
except ImportError:
    pyo = None
try:
    import pyqubo
except ImportError:
    pyqubo = None


def report(name, count, ours, references):
    line = f"{name:28s} ours {ours / count * 1e9:9.1f} ns"
    best = None
    for label, seconds in references.items():
        line += f"  {label} {seconds / count * 1e9:8.1f}"
        best = seconds if best is None else min(best, seconds)
    if best is not None:
        line += f"  ratio to best {ours / best:5.2f}x"
    print(line)


# ---- scalar operations ---------------------------------------------------------------------------


def peer_scalars():
    """Two scalars, an indexed variable and coefficient pair, per installed peer."""
    peers = {}
    if symengine is not None:
        a, b = symengine.symbols("a b")
        peers["symengine"] = (a, b, a, b)
    if pyo is not None:
        m = pyo.ConcreteModel()
        m.I = pyo.RangeSet(0, 9)
        m.x = pyo.Var(m.I, domain=pyo.Binary)
        m.y = pyo.Var(domain=pyo.Binary)
        m.c = pyo.Param(m.I, initialize=lambda m, i: i + 1, mutable=True)
        peers["pyomo"] = (m.x[1], m.y, m.x[1], m.c[1])
    if pyqubo is not None:
        a, b = pyqubo.Binary("a"), pyqubo.Binary("b")
        c = pyqubo.Placeholder("c")
        peers["pyqubo"] = (a, b, a, c)
    return peers


def scalar_operations(count=100_000):
    n = kx.Placeholder("N")
    x = kx.BinaryVar("x", shape=[n])
    c = kx.Placeholder("c", ndim=1)
    i = kx.Element("i", n)
    a, b = kx.BinaryVar("a"), kx.BinaryVar("b")
    ours = (a, b, x[i], c[i])
    peers = peer_scalars()
    cases = [
        ("x + y", lambda s: (lambda: [s[0] + s[1] for _ in range(count)])),
        ("x[i] * c[i]", lambda s: (lambda: [s[2] * s[3] for _ in range(count)])),
        ("-x", lambda s: (lambda: [-s[0] for _ in range(count)])),
        ("2 * x", lambda s: (lambda: [2 * s[0] for _ in range(count)])),
    ]
    for name, make in cases:
        mine = best_of(make(ours))
        refs = {label: best_of(make(s)) for label, s in peers.items()}
        report(name, count, mine, refs)
    report("x[i] (subscript)", count, best_of(lambda: [x[i] for _ in range(count)]), {})
    report(
        "sum(i, x[i] * c[i])",
        count // 10,
        best_of(lambda: [kx.sum(i, x[i] * c[i]) for _ in range(count // 10)]),
        {},
    )


# ---- running sums: each pattern at N and 4N terms --------------------------------------------------


def patterns(xs, ys, cs):
    """The ways of building a long expression step by step; each returns the built value."""

    def plain(k):
        e = 0
        for t in xs[:k]:
            e = e + t
        return e

    def difference(k):
        e = 0
        for p, q in zip(xs[:k], ys[:k]):
            e = e + (p - q)
        return e

    def ends_in_constant(k):
        e = 1 + xs[0]
        for t in xs[1:k]:
            e = e + t
        return e

    def weighted_plus_constant(k):
        e = 0
        for n, (c, t) in enumerate(zip(cs[:k], xs[:k])):
            e = e + c * t + n
        return e

    def product_times_two(k):
        e = xs[0]
        for c in cs[1:k]:
            e = e * c * 2
        return e

    def minus_weighted(k):
        e = 0
        for c, t in zip(cs[:k], xs[:k]):
            e = e - (c * t - 1)
        return e

    def merged_sums(k):
        e = 0
        for p, q in zip(xs[:k], ys[:k]):
            e = e + (p + q + 1)
        return e

    return [
        ("e = e + x_k", plain),
        ("e = e + (x_k - y_k)", difference),
        ("e = 1 + x_0; e = e + x_k", ends_in_constant),
        ("e = e + c*x_k + k", weighted_plus_constant),
        ("e = e * c_k * 2", product_times_two),
        ("e = e - (c*x_k - 1)", minus_weighted),
        ("e = e + (x_k + y_k + 1)", merged_sums),
    ]


def timed_once(fn, k):
    gc.collect()
    start = time.perf_counter()
    value = fn(k)
    built = time.perf_counter() - start
    start = time.perf_counter()
    del value
    freed = time.perf_counter() - start
    return built + freed


def running_sums(n=10_000):
    big = 4 * n
    xs = [kx.BinaryVar(f"x{k}") for k in range(big)]
    ys = [kx.BinaryVar(f"y{k}") for k in range(big)]
    cs = [kx.Placeholder(f"c{k}") for k in range(big)]
    print(f"{'pattern (build + free)':28s} {n:>7d} terms {big:>7d} terms  growth (linear: 4)")
    for name, fn in patterns(xs, ys, cs):
        small = min(timed_once(fn, n) for _ in range(3))
        large = min(timed_once(fn, big) for _ in range(3))
        print(f"{name:28s} {small * 1e3:9.2f} ms {large * 1e3:9.2f} ms  {large / small:6.2f}")


# ---- memory and equality ---------------------------------------------------------------------------


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def _memory_cases():
    x = kx.BinaryVar("x", shape=[kx.Placeholder("N")])
    c = kx.Placeholder("c", ndim=1)

    def weighted(k):
        operands = [(c[j], x[j]) for j in range(k)]
        before = resident_bytes()
        total = 0
        for a, b in operands:
            total = total + a * b
        return (total, operands), before

    cases = {
        "korvex BinaryVar": lambda k: [kx.BinaryVar(f"v{j}") for j in range(k)],
        "korvex ContinuousVar": lambda k: [
            kx.ContinuousVar(f"v{j}", lower_bound=0, upper_bound=1) for j in range(k)
        ],
        "korvex c[j]*x[j] in a sum": weighted,
    }
    if symengine is not None:
        cases["symengine Symbol"] = lambda k: [symengine.Symbol(f"v{j}") for j in range(k)]

        def se_weighted(k):
            cs = [symengine.Symbol(f"c{j}") for j in range(k)]
            xs = [symengine.Symbol(f"x{j}") for j in range(k)]
            before = resident_bytes()
            total = symengine.Add(*[a * b for a, b in zip(cs, xs)])
            return (total, cs, xs), before

        cases["symengine c*x in a sum"] = se_weighted
    if pyqubo is not None:
        cases["pyqubo Binary"] = lambda k: [pyqubo.Binary(f"v{j}") for j in range(k)]
    return cases


def _measure(name, count=100_000):
    make = _memory_cases()[name]
    gc.collect()
    before = resident_bytes()
    kept = make(count)
    if isinstance(kept, tuple):  # the operands were made first: count only the built value
        kept, before = kept
    print((resident_bytes() - before) / count)


def memory():
    """Resident-memory growth per object (tracemalloc cannot see C++ allocations), each case in a
    fresh interpreter so that memory freed by another case cannot hide what this one takes."""
    if not sys.platform.startswith("linux"):
        return
    import subprocess

    print(f"{'memory (resident delta)':28s}  bytes each")
    for name in _memory_cases():
        out = subprocess.run(
            [sys.executable, __file__, "--memory", name], capture_output=True, text=True
        )
        value = out.stdout.strip() or out.stderr.strip().splitlines()[-1]
        print(f"{name:28s} {float(value):8.0f}" if out.returncode == 0 else f"{name}: {value}")


def equality(terms=100_000):
    def build():
        xs = [kx.BinaryVar(f"x{k}") for k in range(terms)]
        total = 0
        for k, v in enumerate(xs):
            total = total + (k + 1) * v
        return total

    a, b = build(), build()
    ours = best_of(lambda: kx.is_same(a, b), repeat=30)
    refs = {}
    if pyqubo is not None:

        def peer():
            total = 0
            for k in range(terms):
                total = total + (k + 1) * pyqubo.Binary(f"x{k}")
            return total

        p, q = peer(), peer()
        refs["pyqubo =="] = best_of(lambda: p == q, repeat=30)
    report("is_same per term", terms, ours, refs)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--memory":
        _measure(sys.argv[2])
        sys.exit(0)
    memory()  # first, while freed memory cannot hide what a new object takes
    scalar_operations()
    running_sums()
    equality()
