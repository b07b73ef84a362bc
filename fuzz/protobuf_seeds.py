"""Writes the seed inputs of the protobuf_reader fuzz target: the bytes of a few models that use
every node kind. Run from the repository root with the module importable."""
import korvex as kx, hashlib, sys
N = kx.Placeholder("N"); c = kx.Placeholder("c", ndim=2); a = kx.Placeholder("a")
i, j = kx.Element("i", N), kx.Element("j", (0, N))
x = kx.BinaryVar("x", shape=[N, N]); y = kx.IntegerVar("y", lower_bound=0, upper_bound=N)
z = kx.ContinuousVar("z", shape=[3], lower_bound=-1.5, upper_bound=2)
s = kx.SemiIntegerVar("s", lower_bound=1, upper_bound=4); t = kx.SemiContinuousVar("t", lower_bound=0.5, upper_bound=9)
objs = [
  kx.sum([i, j], c[i, j] * x[i, j]),
  kx.prod((i, i != 2), x[i, i] + 1) ** 2 + a % 3,
  kx.abs(a) + kx.ceil(a / 2) - kx.floor(N) + kx.ln(a + 1) + kx.log2(N + 1) + kx.log10(a + 2) + y * s * t,
  kx.min(a, N, 3) * kx.max(a, 1.5) * y,
  ((y <= 3) & (s != 1)) | ((t > 2) ^ (y == 1)),
  kx.Constraint("row", x[i, :].sum() == 1, forall=i),
  kx.Constraint("c2", x[i, j] <= c.len_at(0), forall=[i, (j, j != i)]),
  kx.CustomPenaltyTerm("pen", kx.sum(i, x[i, i]) + z[0]),
]
p = kx.Problem("demo", sense=kx.ProblemSense.MAXIMIZE)
p += objs[0]
p += objs[5]; p += objs[6]; p += objs[7]
objs.append(p)
for o in objs:
    data = kx.to_protobuf(o)
    name = hashlib.sha1(data).hexdigest()[:16]
    open(f"fuzz/seeds/protobuf_reader/{name}", "wb").write(data)
print(len(objs))
