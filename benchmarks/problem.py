"""Cost per term of a model over one flat sum: building it, a Constraint over it, and a Problem's
`+=` of it as the objective and then of the constraint; and the cost per constraint of a problem
of many small constraints, at N and 4N (each += checks only the part it adds: growth about 4).

Run: PYTHONPATH=build/dev python benchmarks/problem.py
"""
import time

import korvex as kx


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return result, time.perf_counter() - start


def flat_sum(x, terms):
    s = 0
    for k in range(terms):
        s = s + x[k]
    return s


def main():
    n = kx.Placeholder("N")
    x = kx.BinaryVar("x", shape=[n])
    print(f"{'terms':>9s} {'build':>10s} {'Constraint':>10s} {'+= obj':>10s} {'+= cons':>10s}"
          "   (ns per term)")
    for terms in (10_000, 100_000, 1_000_000):
        s, build = timed(lambda: flat_sum(x, terms))
        c, constraint = timed(lambda: kx.Constraint("c", s <= 1))
        p = kx.Problem("p")
        _, objective = timed(lambda: p.__iadd__(s))
        _, add_constraint = timed(lambda: p.__iadd__(c))
        print(f"{terms:9d}" + "".join(f" {t / terms * 1e9:10.1f}"
                                      for t in (build, constraint, objective, add_constraint)))


def many_constraints():
    print(f"{'constraints':>11s} {'+= each':>10s}   (ns per constraint)")
    times = []
    for count in (20_000, 80_000):
        x = kx.BinaryVar("x", shape=[count])
        parts = [kx.Constraint(f"c{k}", x[k] <= 1) for k in range(count)]
        p = kx.Problem("p")

        def add_all():
            for part in parts:
                p.__iadd__(part)

        _, seconds = timed(add_all)
        times.append(seconds)
        print(f"{count:11d} {seconds / count * 1e9:10.1f}")
    print(f"growth for 4x the constraints: {times[1] / times[0]:.2f}")


if __name__ == "__main__":
    main()
    many_constraints()
