"""Cost per node of the analysis functions on an expression of about 10^5 distinct nodes, against a
plain Python walk of the same tree through the public getters, measured in the same run (and
against SymEngine's free_symbols / xreplace on a comparable expression when it is installed).

Run: PYTHONPATH=build/dev python benchmarks/analysis.py
"""

import korvex as kx
from timing import best_of

try:
    import symengine
except ImportError:  # the reference is optional; our own numbers still print
    symengine = None

PRODUCTS = 33_333  # each product x_k * c_k is three nodes; with the sum about 10^5 nodes


def build():
    """sum over k of x_k * c_k, every node distinct."""
    terms = [kx.BinaryVar(f"x{k}") * kx.Placeholder(f"c{k}") for k in range(PRODUCTS)]
    total = terms[0]
    for t in terms[1:]:
        total = total + t
    return total


def node_count(e):
    return 1 + sum(node_count(t) for t in getattr(e, "terms", ()))


# ---- the plain Python walks -----------------------------------------------------------------------

def py_variables(e, found):
    terms = getattr(e, "terms", None)
    if terms is None:
        if type(e) is not kx.NumberLit:
            found.setdefault((type(e), e.name), e)
        return found
    for t in terms:
        py_variables(t, found)
    return found


def py_nodes(e, classes, found):
    if type(e) in classes:
        found.append(e)
    for t in getattr(e, "terms", ()):
        py_nodes(t, classes, found)
    return found


def py_rebuild(e):
    terms = getattr(e, "terms", None)
    if terms is None:
        return e
    rebuilt = [py_rebuild(t) for t in terms]
    out = rebuilt[0]
    for t in rebuilt[1:]:
        out = out + t if type(e) is kx.AddOp else out * t
    return out


def py_same(a, b):
    if type(a) is not type(b):
        return False
    ta, tb = getattr(a, "terms", None), getattr(b, "terms", None)
    if ta is None:
        return a.name == b.name
    return len(ta) == len(tb) and all(py_same(x, y) for x, y in zip(ta, tb))


def report(name, nodes, ours, reference, label="python walk"):
    line = f"{name:34s} ours {ours / nodes * 1e9:7.1f} ns/node"
    if reference is not None:
        line += f"  {label} {reference / nodes * 1e9:8.1f} ns/node  ratio {ours / reference:6.3f}x"
    print(line)


def main():
    expr, other = build(), build()
    nodes = node_count(expr)
    print(f"{nodes} nodes")
    classes = (kx.BinaryVar, kx.MulOp)

    assert len(kx.extract_variables(expr)) == len(py_variables(expr, {}))
    report("extract_variables", nodes, best_of(lambda: kx.extract_variables(expr)),
           best_of(lambda: py_variables(expr, {}), repeat=3))
    assert len(kx.extract_nodes(expr, classes)) == len(py_nodes(expr, classes, []))
    report("extract_nodes (BinaryVar, MulOp)", nodes,
           best_of(lambda: kx.extract_nodes(expr, classes)),
           best_of(lambda: py_nodes(expr, classes, []), repeat=3))
    report("replace (identity)", nodes, best_of(lambda: kx.replace(expr, lambda n: n)),
           best_of(lambda: py_rebuild(expr), repeat=3))
    assert kx.is_same(expr, other) and py_same(expr, other)
    report("is_same (built separately)", nodes, best_of(lambda: kx.is_same(expr, other)),
           best_of(lambda: py_same(expr, other), repeat=3))

    if symengine is not None:
        xs = symengine.symbols(f"x0:{PRODUCTS}")
        cs = symengine.symbols(f"c0:{PRODUCTS}")
        s = symengine.Add(*[a * b for a, b in zip(xs, cs)])
        mapping = {xs[0]: cs[0]}
        report("extract_variables", nodes, best_of(lambda: kx.extract_variables(expr)),
               best_of(lambda: s.free_symbols), "symengine")
        report("replace (one leaf)", nodes, best_of(lambda: kx.replace(expr, lambda n: n)),
               best_of(lambda: s.xreplace(mapping)), "symengine")


if __name__ == "__main__":
    main()
