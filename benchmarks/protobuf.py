"""The interchange against Google's protobuf runtime (its upb C parser) on the same message, in
the same run: to_protobuf against SerializeToString of the parsed message, from_protobuf (which
also validates and builds every object) against ParseFromString.

Run: PYTHONPATH=build/dev python benchmarks/protobuf.py
"""
import os
import sys

import korvex as kx
from timing import best_of

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from protobuf_schema import compiled  # noqa: E402


def problem(terms=12_500):
    """A problem of about 10^5 distinct nodes: weighted terms, constraints and a penalty."""
    n = kx.Placeholder("N")
    x = kx.ContinuousVar("x", shape=[n], lower_bound=0, upper_bound=kx.Placeholder("ub", ndim=1))
    c = kx.Placeholder("c", ndim=1)
    i = kx.Element("i", n)
    objective = 0
    for k in range(terms):
        objective = objective + (k + 0.5) * x[k] + c[k] * x[k + terms] ** 2
    p = kx.Problem("bench")
    p += objective
    for k in range(0, terms, 50):
        p += kx.Constraint(f"c{k}", kx.sum(i, c[i] * x[i]) + x[k] <= k, forall=None)
    p += kx.CustomPenaltyTerm("pen", (kx.sum(i, x[i]) - 1) ** 2)
    return p


def nodes(header):
    body = header.problem
    count = len(body.objective_function.expr_nodes)
    for c in body.constraints.values():
        count += len(c.left.expr_nodes) + len(c.right.expr_nodes) + len(c.forall_list.expr_nodes)
    for t in body.custom_penalty_terms.values():
        count += len(t.term.expr_nodes) + len(t.forall_list.expr_nodes)
    return count


def report(name, size, ours, reference, aim):
    print(f"{name:14s} ours {ours * 1e3:8.2f} ms ({size / ours / 1e6:7.1f} MB/s)  "
          f"reference {reference * 1e3:8.2f} ms ({size / reference / 1e6:7.1f} MB/s)  "
          f"ratio {ours / reference:5.2f}x (aim <= {aim})")


def main():
    pb = compiled()
    p = problem()
    data = kx.to_protobuf(p)
    header = pb.Header()
    header.ParseFromString(data)
    print(f"problem: {nodes(header)} nodes, {len(data)} bytes")
    write = best_of(lambda: kx.to_protobuf(p))
    reference_write = best_of(header.SerializeToString)
    report("to_protobuf", len(data), write, reference_write, "1.0x")

    def parse():
        pb.Header().ParseFromString(data)

    read = best_of(lambda: kx.from_protobuf(data))
    reference_read = best_of(parse)
    report("from_protobuf", len(data), read, reference_read, "2.0x")


if __name__ == "__main__":
    main()
