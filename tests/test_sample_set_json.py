import json
import math

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

import korvex as kx
from conftest import raises_exactly

SOLUTION_ERROR = (
    "Failed to extract a solution. The solution must be a dict of str to a list of numpy.ndarray "
    "or Tuple[List[List[int]], List[int|float], Tuple[int,..]]."
)

COO = (([0, 1, 1], [1, 0, 2]), [1.0, 2.0, 3.0], (2, 3))
DENSE = np.array([[0.0, 1.0, 0.0], [2.0, 0.0, 3.0]])
DENSE_JSON = ('{"solution":{"Dense":{"x":[{"v":1,"dim":[2,3],"data":[0.0,1.0,0.0,2.0,0.0,3.0]}]}},'
              '"num_occurrences":[1]}')
SPARSE_JSON = '{"solution":{"Sparse":{"x":[[[[0,1,1],[1,0,2]],[1.0,2.0,3.0],[2,3]]]}},"num_occurrences":[1]}'
SOLVING_NONE = {"preprocess": None, "solve": None, "postprocess": None}
SYSTEM_NONE = {"post_problem_and_instance_data": None, "request_queue": None,
               "fetch_problem_and_instance_data": None, "fetch_result": None, "deserialize_solution": None}


def sample_set(record=None, metadata=None):
    return kx.SampleSet(
        record or kx.Record({"x": [COO, ([[0]], [5.0], [3])]}, [2, 1]),
        kx.Evaluation(energy=[1.0, 2.0], objective=[3.0, 4.0], constraint_violations={"c": [0.0, 1.0]},
                      constraint_forall={"c": [[0], [1]]}, constraint_values=[{"c": [0.5]}, {"c": [1.5]}],
                      penalty={"p": [0.25, 0.5]}),
        kx.MeasuringTime(kx.SolvingTime(solve=1.5), kx.SystemTime(request_queue=0.5), 2.0),
        metadata)


# ---- dict forms ----


def test_record_dict():
    d = kx.Record({"x": [DENSE]}, [1]).to_dict()
    assert list(d) == ["solution", "num_occurrences"] and d["num_occurrences"] == [1]
    np.testing.assert_array_equal(d["solution"]["x"][0], DENSE)
    assert kx.Record({"x": [COO]}, [3]).to_dict() == {"solution": {"x": [COO]}, "num_occurrences": [3]}
    assert kx.Record.from_dict({"num_occurrences": [2], "other": 1}) == kx.Record({}, [2])
    assert kx.Record.from_dict({}).is_sparse()


def test_evaluation_dict():
    e = sample_set().evaluation
    d = e.to_dict()
    assert list(d) == ["energy", "objective", "constraint_violations", "constraint_forall",
                       "constraint_values", "penalty"]
    assert d["constraint_forall"]["c"].dtype == np.uint64 and d["constraint_forall"]["c"].shape == (2, 1)
    assert kx.Evaluation.from_dict(d) == e
    assert kx.Evaluation.from_dict({"penalty": {"p": [1.0]}}) == kx.Evaluation(penalty={"p": [1.0]})
    raises_exactly(TypeError, "'NoneType' object cannot be converted to 'Sequence'",
                   lambda: kx.Evaluation.from_dict({"energy": None}))


def test_timing_dicts():
    m = sample_set().measuring_time
    assert m.to_dict() == {"solve": dict(SOLVING_NONE, solve=1.5), "system": dict(SYSTEM_NONE, request_queue=0.5),
                           "total": 2.0}
    assert list(m.to_dict()["system"]) == list(SYSTEM_NONE)
    assert kx.MeasuringTime.from_dict(m.to_dict()) == m
    assert kx.MeasuringTime.from_dict({}) == kx.MeasuringTime()
    assert kx.SolvingTime.from_dict({"solve": None, "postprocess": 2}) == kx.SolvingTime(postprocess=2.0)
    assert kx.SystemTime.from_dict({"fetch_result": 1}).to_dict() == dict(SYSTEM_NONE, fetch_result=1.0)


def test_sample_set_dict_shares_metadata():
    meta = {"k": [1]}
    s = sample_set(metadata=meta)
    d = s.to_dict()
    assert list(d) == ["record", "evaluation", "measuring_time", "metadata"] and d["metadata"] is meta
    back = kx.SampleSet.from_dict(d)
    assert back == s and back.metadata is meta
    del d["metadata"]
    assert kx.SampleSet.from_dict(d).metadata == {}


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda: kx.SampleSet.from_dict({}), ValueError, "the key 'record' is not included in the dict"),
        (lambda: kx.SampleSet.from_dict({"record": {}}), ValueError,
         "the key 'evaluation' is not included in the dict"),
        (lambda: kx.SampleSet.from_dict({"record": {}, "evaluation": {}}), ValueError,
         "the key 'measuring_time' is not included in the dict"),
        (lambda: kx.SampleSet.from_dict({"record": []}), TypeError, "the value of the key 'record' is not dict"),
        (lambda: kx.SampleSet.from_dict({"record": {}, "evaluation": 1}), TypeError,
         "the value of the key 'evaluation' is not dict"),
        (lambda: kx.SampleSet.from_dict({"record": {}, "evaluation": {}, "measuring_time": None}), TypeError,
         "the value of the key 'measuring_time' is not dict"),
        (lambda: kx.SampleSet.from_dict({"record": {}, "evaluation": {}, "measuring_time": {}, "metadata": None}),
         TypeError, "the value of the key 'metadata' is not dict"),
        (lambda: kx.MeasuringTime.from_dict({"solve": None}), ValueError, "the value of the key 'solve' is not dict"),
        (lambda: kx.MeasuringTime.from_dict({"system": 1}), ValueError, "the value of the key 'system' is not dict"),
        (lambda: kx.SolvingTime.from_dict({"solve": "1"}), TypeError, "must be real number, not str"),
        (lambda: kx.Record.from_dict({"solution": {"x": ["1"]}}), TypeError,
         "Failed to extract a solution. The solution must be a dict of str to a list of numpy.ndarray "
         "or Tuple[List[List[int]], List[int|float], Tuple[int,..]]."),
        (lambda: kx.Record.from_dict([]), TypeError, "argument 'dict': 'list' object cannot be converted to 'dict'"),
        (lambda: kx.SystemTime.from_dict(None), TypeError,
         "argument 'dict': 'NoneType' object cannot be converted to 'dict'"),
        (lambda: kx.Evaluation.from_json(b"{}"), TypeError,
         "argument 'json': 'bytes' object cannot be converted to 'str'"),
    ],
)
def test_dict_errors(call, exc, message):
    raises_exactly(exc, message, call)


# ---- own JSON ----


@pytest.mark.parametrize(
    "obj, text",
    [
        (kx.Record({"x": [DENSE]}, [1]), DENSE_JSON),
        (kx.Record({"x": [COO]}, [1]), SPARSE_JSON),
        (kx.Record({}, []), '{"solution":{"Sparse":{}},"num_occurrences":[]}'),
        (kx.Record({"s": [np.array(2.0), np.zeros((0, 2))]}, []),
         '{"solution":{"Dense":{"s":[{"v":1,"dim":[],"data":[2.0]},{"v":1,"dim":[0,2],"data":[]}]}},'
         '"num_occurrences":[]}'),
        (kx.Evaluation(energy=[1e-5, 9.5e-6, 1e16, 9999999999999998.0, -0.0, 123.25, 5e-324],
                       objective=[float("nan"), float("inf"), -float("inf"), 1.5e-7]),
         '{"energy":[0.00001,9.5e-6,1e16,9999999999999998.0,-0.0,123.25,5e-324],'
         '"objective":[null,null,null,1.5e-7],"constraint_violations":{},"constraint_forall":{},'
         '"constraint_values":[],"penalty":{}}'),
        (sample_set().evaluation,
         '{"energy":[1.0,2.0],"objective":[3.0,4.0],"constraint_violations":{"c":[0.0,1.0]},'
         '"constraint_forall":{"c":[[0],[1]]},"constraint_values":[{"c":[0.5]},{"c":[1.5]}],"penalty":{"p":[0.25,0.5]}}'),
        (kx.Evaluation(penalty={'q"\\/\b\f\n\r\t\x01\x1fé✓': [1.0]}),
         '{"energy":[],"objective":[],"constraint_violations":{},"constraint_forall":{},"constraint_values":[],'
         '"penalty":{"q\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001fé✓":[1.0]}}'),
        (kx.SolvingTime(1, None, 0.5), '{"preprocess":1.0,"solve":null,"postprocess":0.5}'),
        (kx.SystemTime(deserialize_solution=2),
         '{"post_problem_and_instance_data":null,"request_queue":null,"fetch_problem_and_instance_data":null,'
         '"fetch_result":null,"deserialize_solution":2.0}'),
        (sample_set().measuring_time,
         '{"solve":{"preprocess":null,"solve":1.5,"postprocess":null},"system":{"post_problem_and_instance_data":null,'
         '"request_queue":0.5,"fetch_problem_and_instance_data":null,"fetch_result":null,"deserialize_solution":null},'
         '"total":2.0}'),
    ],
)
def test_own_json_text_and_read_back(obj, text):
    assert obj.to_json() == text
    if "[null" not in text:  # NaN and infinities are written as null and cannot come back
        back = type(obj).from_json(text)
        assert back == obj and back.to_json() == text


@pytest.mark.parametrize(
    "cls, text, expected",
    [
        (kx.Record, ' \n[{"Dense":{}} , [4]]\t', kx.Record({}, [4]).to_dense()),
        (kx.Record, '{"num_occurrences":[],"zzz":{"a":[1,{"b":null}]},"solution":{"Sparse":{"x":'
                    '[{"shape":[2],"non_zero_values":[1],"non_zero_indices":[[1]]}]}}}',
         kx.Record({"x": [([[1]], [1.0], [2])]}, [])),
        (kx.Record, '{"solution":{"Dense":{"x":[{"data":[1,2],"dim":[2],"v":1}]}},"num_occurrences":[]}',
         kx.Record({"x": [np.array([1.0, 2.0])]}, [])),
        (kx.Record, '{"solution":{"Sparse":{"\\u00e9\\ud83d\\ude00":[]}},"num_occurrences":[]}',
         kx.Record({"é😀": []}, [])),
        (kx.MeasuringTime, '{"solve":{},"system":{}}', kx.MeasuringTime()),
        (kx.MeasuringTime, '[[1, null, 2E0], {"request_queue": -1.5e-3}, null]',
         kx.MeasuringTime(kx.SolvingTime(1.0, None, 2.0), kx.SystemTime(request_queue=-0.0015))),
        (kx.SolvingTime, "{}", kx.SolvingTime()),
        (kx.Evaluation, '{"energy":[1e-400],"objective":[],"constraint_violations":{"c":[1],"c":[2]},'
                        '"constraint_forall":{},"constraint_values":[],"penalty":{}}',
         kx.Evaluation(energy=[0.0], constraint_violations={"c": [2.0]})),
    ],
)
def test_own_json_reader_accepts(cls, text, expected):
    assert cls.from_json(text) == expected


RECORD_HEAD = '{"solution":{"Sparse":{}},"num_occurrences":'
DENSE_HEAD = '{"solution":{"Dense":{"x":['


@pytest.mark.parametrize(
    "cls, text, message",
    [
        (kx.Record, "", "EOF while parsing a value at line 1 column 0"),
        (kx.Record, RECORD_HEAD + "[]} x", "trailing characters at line 1 column 49"),
        (kx.Record, RECORD_HEAD + "[1,]}", "trailing comma at line 1 column 48"),
        (kx.Record, RECORD_HEAD + "[1 2]}", "expected `,` or `]` at line 1 column 48"),
        (kx.Record, '{"solution":{"Sparse":{}} "num_occurrences":[]}', "expected `,` or `}` at line 1 column 27"),
        (kx.Record, '{\n"solution": {"Sparse": {}},\n  "num_occurrences": [1, 2 3]}',
         "expected `,` or `]` at line 3 column 28"),
        (kx.Record, RECORD_HEAD + "[", "EOF while parsing a value at line 1 column 45"),
        (kx.Record, RECORD_HEAD + "[,]}", "expected value at line 1 column 46"),
        (kx.Record, '{"solution":{"Sparse":{}}}', "missing field `num_occurrences` at line 1 column 26"),
        (kx.Record, RECORD_HEAD + '[],"solution":{}}', "duplicate field `solution` at line 1 column 58"),
        (kx.Record, '{"solution":{"Foo":{}},"num_occurrences":[]}',
         "unknown variant `Foo`, expected `Sparse` or `Dense` at line 1 column 19"),
        (kx.Record, '{"solution":{"Sparse":{},"Dense":{}},"num_occurrences":[]}',
         "expected exactly one of the keys `Sparse` and `Dense` at line 1 column 33"),
        (kx.Record, '{"solution":[],"num_occurrences":[]}',
         "invalid type: sequence, expected enum Solution at line 1 column 13"),
        (kx.Record, DENSE_HEAD + '{"v":2,"dim":[],"data":[1.0]}]}},"num_occurrences":[]}',
         "unknown array version: 2 at line 1 column 33"),
        (kx.Record, DENSE_HEAD + '{"v":1,"dim":[2,2],"data":[1.0,2.0,3.0]}]}},"num_occurrences":[]}',
         "data and dimension must match in size at line 1 column 67"),
        (kx.Record, DENSE_HEAD + '{"v":1,"dim":[],"data":[1.0],"w":1}]}},"num_occurrences":[]}',
         "unknown field `w`, expected one of `v`, `dim`, `data` at line 1 column 60"),
        (kx.Record, DENSE_HEAD + '{"v":1,"data":[1.0]}]}},"num_occurrences":[]}', "missing field `dim` at line 1 column 47"),
        (kx.Record, DENSE_HEAD + '{"v":1,"dim":[],"data":[null]}]}},"num_occurrences":[]}',
         "invalid type: null, expected f64 at line 1 column 55"),
        (kx.Record, DENSE_HEAD + '[1,[],[1.0]]]}},"num_occurrences":[]}',
         "invalid type: sequence, expected an array object with `v`, `dim` and `data` at line 1 column 28"),
        (kx.Record, '{"solution":{"Sparse":{"x":[[[[0]],[1.0]]]}},"num_occurrences":[]}',
         "invalid length 2, expected struct COOFormat with 3 elements at line 1 column 41"),
        (kx.Record, RECORD_HEAD + "[-1]}", "invalid value: integer `-1`, expected u64 at line 1 column 47"),
        (kx.Record, RECORD_HEAD + "[1.5]}", "invalid type: floating point `1.5`, expected u64 at line 1 column 48"),
        (kx.Record, RECORD_HEAD + "[18446744073709551616]}",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 65"),
        (kx.Record, RECORD_HEAD + '"abc"}', 'invalid type: string "abc", expected a sequence at line 1 column 49'),
        (kx.Record, "[{}]", "expected exactly one of the keys `Sparse` and `Dense` at line 1 column 3"),
        (kx.Record, '[{"Sparse":{}}]', "invalid length 1, expected struct PyRecord with 2 elements at line 1 column 15"),
        (kx.Record, "true", "invalid type: boolean `true`, expected struct PyRecord at line 1 column 4"),
        (kx.Record, '{"a":tru}', "expected ident at line 1 column 9"),
        (kx.Record, '{"a":"\\x"}', "invalid escape at line 1 column 8"),
        (kx.Record, '{"a":"\\ud800"}', "lone leading surrogate in hex escape at line 1 column 12"),
        (kx.Record, '{"a":"\x01"}', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"),
        (kx.Record, '{"a" 1}', "expected `:` at line 1 column 6"),
        (kx.Record, "{1:2}", "key must be a string at line 1 column 2"),
        (kx.Record, '{"a":01}', "expected `,` or `}` at line 1 column 7"),
        (kx.Record, '{"a":-}', "invalid number at line 1 column 7"),
        (kx.Evaluation, '{"energy":[1e400]}', "number out of range at line 1 column 16"),
        (kx.Evaluation, "{}", "missing field `energy` at line 1 column 2"),
        (kx.Evaluation, '[[],[],{},{},[]]', "invalid length 5, expected struct PyEvaluation with 6 elements at line 1 column 16"),
        (kx.MeasuringTime, "{}", "missing field `solve` at line 1 column 2"),
        (kx.MeasuringTime, '{"solve":{},"system":{},"total":"1"}',
         'invalid type: string "1", expected f64 at line 1 column 35'),
        (kx.MeasuringTime, '{"solve":[1],"system":{}}',
         "invalid length 1, expected struct PySolvingTime with 3 elements at line 1 column 12"),
        (kx.SystemTime, "[1,2,3,4,5,6]",
         "invalid length 6, expected struct PySystemTime with 5 elements at line 1 column 12"),
        (kx.SolvingTime, "{} {}", "trailing characters at line 1 column 4"),
    ],
)
def test_own_json_reader_errors(cls, text, message):
    raises_exactly(ValueError, message, lambda: cls.from_json(text))


def test_nesting_limit():
    def nested(depth):
        # The record itself is one level; the skipped field adds the rest.
        return '{"skipped":' + "[" * (depth - 1) + "]" * (depth - 1) + ',"solution":{"Sparse":{}},"num_occurrences":[]}'

    assert kx.Record.from_json(nested(128)) == kx.Record({}, [])
    raises_exactly(ValueError, "recursion limit exceeded at line 1 column 139", lambda: kx.Record.from_json(nested(129)))
    raises_exactly(ValueError, "recursion limit exceeded at line 1 column 139",
                   lambda: kx.Record.from_json(nested(100_000)))


def test_nan_does_not_read_back():
    text = kx.Record({"x": [np.array([np.nan])]}, []).to_json()
    assert '"data":[null]' in text
    raises_exactly(ValueError, "invalid type: null, expected f64 at line 1 column 56", lambda: kx.Record.from_json(text))


# ---- SampleSet JSON through orjson ----


def test_sample_set_json_round_trip():
    meta = {"job": "a", "spans": {"r": {"parent_id": None}}, "n": [1, 2.5, None]}
    s = sample_set(metadata=meta)
    text = s.to_json()
    assert text.startswith('{"record":{"solution":{"x":[[[[0,1,1],[1,0,2]],[1.0,2.0,3.0],[2,3]],')
    assert text.endswith('"metadata":{"job":"a","spans":{"r":{"parent_id":null}},"n":[1,2.5,null]}}')
    assert kx.SampleSet.from_json(text) == s


def test_sample_set_json_of_dense_record_reads_back():
    # Written by the orjson route as nested lists, a dense record reads back as the arrays it held.
    s = sample_set().to_dense()
    text = s.to_json()
    assert '"x":[[[0.0,1.0,0.0],[2.0,0.0,3.0]],[5.0,0.0,0.0]]' in text
    back = kx.SampleSet.from_json(text)
    assert back.is_dense() and back == s


@pytest.mark.parametrize(
    "arrays",
    [
        [np.array(2.5), np.array(-0.0)],
        [np.array([1.0, -2.0, 3.5]), np.zeros(0)],
        [np.arange(6.0).reshape(2, 3), np.arange(6.0).reshape(3, 2).T],
        [np.arange(24.0).reshape(2, 3, 4) - 11.5, np.ones((1, 1, 1))],
        [np.arange(120.0).reshape(2, 3, 4, 5) * 1e-7, np.full((1, 2, 1, 2), 1e300)],
        [np.zeros((2, 0)), np.zeros((0,))],  # empty arrays that no sparse triple looks like
        [np.array([1.0, 2.0]), np.array([[1.0]]), np.array(3.0)],  # shapes differ per sample
    ],
)
def test_dense_sample_sets_of_every_axis_count_read_back(arrays):
    record = kx.Record({"x": arrays, "y": [np.ones(2)] * len(arrays)}, list(range(len(arrays))))
    s = kx.SampleSet(record, kx.Evaluation(energy=[1.0] * len(arrays)), kx.MeasuringTime())
    back = kx.SampleSet.from_json(s.to_json())
    assert back.is_dense() and back == s
    for got, want in zip(back.record.solution["x"], arrays):
        assert got.shape == want.shape and got.dtype == np.float64


def shared_lists(length, axes):
    value = [1.0] * length
    for _ in range(axes - 1):
        value = [value] * length
    return value


def nested(value, axes):
    for _ in range(axes):
        value = [value]
    return value


@pytest.mark.parametrize(
    "solution, expected",
    [
        # A (3, 0) array is written [[],[],[]], which is also the sparse triple of a zero scalar:
        # the sparse reading wins.
        ({"x": [[[], [], []]]}, kx.Record({"x": [((), [], ())]}, [])),
        ({"x": [1, 2.5]}, kx.Record({"x": [np.array(1.0), np.array(2.5)]}, [])),  # 0-d arrays
        ({"x": [nested(1.0, 32)]}, kx.Record({"x": [np.ones((1,) * 32)]}, [])),
        ({"x": [[[0, 1], [1, 2], [2, 2]]]}, kx.Record({"x": [np.array([[0.0, 1.0], [1.0, 2.0], [2.0, 2.0]])]}, [])),
    ],
)
def test_nested_lists_read_as_dense_samples(solution, expected):
    assert kx.Record.from_dict({"solution": solution}) == expected


@pytest.mark.parametrize(
    "solution",
    [
        {"x": [[1.0, None]]},  # NaN and infinities are written as null and do not read back
        {"x": [[[1.0], [1.0, 2.0]]]},  # not one shape
        {"x": [[1.0, [2.0]]]},
        {"x": [[True, 1.0]]},
        {"x": [[1.0], np.ones(1)]},  # arrays and nested lists do not mix
        {"x": [(1.0, 2.0)]},
        {"x": [[2**1024]]},
        {"x": [1.0], "y": [{"a": 1}]},
        {"x": [nested(1.0, 33)]},  # more axes than a record holds
        {"x": [shared_lists(1000, 8)]},  # 10^24 elements claimed by a few shared lists
        {"x": [shared_lists(4, 30)]},  # 2^60 elements: more than a float64 array holds
    ],
)
def test_nested_lists_that_are_no_dense_sample(solution):
    raises_exactly(TypeError, SOLUTION_ERROR, lambda: kx.Record.from_dict({"solution": solution}))


def test_sample_set_json_errors_come_from_orjson():
    import orjson

    with pytest.raises(orjson.JSONEncodeError):
        sample_set(metadata={"bad": object()}).to_json()
    with pytest.raises(orjson.JSONDecodeError):
        kx.SampleSet.from_json("{")
    raises_exactly(TypeError, "'list' object cannot be converted to 'dict'", lambda: kx.SampleSet.from_json("[]"))
    nan = kx.SampleSet(kx.Record({}, []), kx.Evaluation(energy=[float("nan")]), kx.MeasuringTime())
    assert '"energy":[null]' in nan.to_json()


# ---- DataFrames ----


def test_record_to_pandas():
    frame = kx.Record({"y": [COO, COO], "x": [([[0]], [1.0], [1])] * 2}, [3, 4]).to_pandas()
    assert list(frame.columns) == ["solution[x]", "solution[y]", "num_occurrences"]
    assert frame["solution[y]"][1] == COO and list(frame["num_occurrences"]) == [3, 4]
    dense = kx.Record({"x": [DENSE]}, [1]).to_pandas()
    np.testing.assert_array_equal(dense["solution[x]"][0], DENSE)


def test_evaluation_to_pandas():
    frame = kx.Evaluation(energy=[1.0, 2.0], objective=[3.0, 4.0], constraint_violations={"c": [0.0, 1.0]}).to_pandas()
    assert list(frame.columns) == ["energy", "objective", "constraint_forall", "constraint_values",
                                   "constraint_violation[c]"]
    assert list(frame["constraint_forall"]) == [None, None] and list(frame["constraint_values"]) == [None, None]
    full = sample_set().evaluation.to_pandas()
    assert list(full.columns) == ["energy", "objective", "constraint_forall", "constraint_values",
                                  "constraint_violation[c]", "penalty[p]"]
    assert full["constraint_forall"][1] == {"c": [[0], [1]]}
    assert full["constraint_values"][1] == {"c": [1.5]}


def test_sample_set_to_pandas():
    frame = sample_set().to_pandas()
    assert list(frame.columns) == ["solution[x]", "num_occurrences", "energy", "objective", "constraint_forall",
                                   "constraint_values", "constraint_violation[c]", "penalty[p]"]
    assert list(frame["penalty[p]"]) == [0.25, 0.5]
    with pytest.raises(ValueError):  # pandas refuses columns of different lengths
        kx.Evaluation(energy=[1.0], objective=[1.0, 2.0]).to_pandas()


def frames_from_lists(s):
    """The record's and the evaluation's DataFrames made of plain lists, cell by cell as defined."""
    import pandas

    record, e = s.record, s.evaluation
    columns = {f"solution[{name}]": list(samples) for name, samples in record.solution.items()}
    columns["num_occurrences"] = record.num_occurrences
    forall = {name: [list(map(int, row)) for row in rows] for name, rows in e.constraint_forall.items()}
    evaluation = {
        "energy": [float(v) for v in e.energy],
        "objective": [float(v) for v in e.objective],
        "constraint_forall": [dict(forall) for _ in e.energy] if forall else None,
        "constraint_values": ([{name: [float(v) for v in values] for name, values in cell.items()}
                               for cell in e.constraint_values] or None),
    }
    evaluation.update({f"constraint_violation[{name}]": [float(v) for v in values]
                       for name, values in e.constraint_violations.items()})
    evaluation.update({f"penalty[{name}]": [float(v) for v in values] for name, values in e.penalty.items()})
    return pandas.DataFrame(columns), pandas.DataFrame(evaluation)


PANDAS_CORPUS = {
    "sparse with every part": lambda: sample_set(),
    "dense": lambda: sample_set().to_dense(),
    "dense of one shape": lambda: kx.SampleSet(kx.Record({"x": [np.arange(6.0).reshape(2, 3) + k for k in range(3)],
                                                          "y": [np.array(float(k)) for k in range(3)],
                                                          "z": [np.zeros((2, 0))] * 3}, [1, 2, 3]),
                                               kx.Evaluation(energy=[1.0, 2.0, 3.0], objective=[0.0] * 3),
                                               kx.MeasuringTime()),
    "counts beyond int64": lambda: kx.SampleSet(kx.Record({"x": [COO, COO]}, [2**64 - 1, 1]),
                                                 kx.Evaluation(energy=[1.0, 2.0], objective=[0.5, 0.5]),
                                                 kx.MeasuringTime()),
    "no samples": lambda: kx.SampleSet(kx.Record({"x": []}, []), kx.Evaluation(), kx.MeasuringTime()),
    "rows that differ": lambda: kx.SampleSet(kx.Record({"x": [COO] * 3}, [1, 2, 3]),
                                             kx.Evaluation(energy=[1.0, 2.0], objective=[3.0, 4.0]),
                                             kx.MeasuringTime()),
}


@pytest.mark.parametrize("name", PANDAS_CORPUS)
def test_sample_set_to_pandas_is_the_two_frames_side_by_side(name):
    import pandas

    s = PANDAS_CORPUS[name]()
    frame = s.to_pandas()
    expected = pandas.concat(list(frames_from_lists(s)), axis=1)
    assert list(frame.columns) == list(expected.columns)
    assert list(frame.dtypes) == list(expected.dtypes)
    assert type(frame.index) is type(expected.index) and list(frame.index) == list(expected.index)
    for column in frame.columns:
        for got, want in zip(frame[column], expected[column]):
            if isinstance(want, np.ndarray):
                np.testing.assert_array_equal(got, want)
            else:
                assert got == want or (got != got and want != want)


def test_dataframe_cells_are_independent_arrays():
    s = PANDAS_CORPUS["dense of one shape"]()
    cells = list(s.to_pandas()["solution[x]"])
    assert all(cell.dtype == np.float64 and cell.shape == (2, 3) and cell.flags.c_contiguous for cell in cells)
    cells[0][0, 0] = 99.0
    assert cells[1][0, 0] == 1.0 and s.record.solution["x"][0][0, 0] == 0.0


# ---- round trips over random values ----

names = st.text(st.characters(codec="utf-8"), max_size=6)
finite = st.floats(allow_nan=False, allow_infinity=False)
u64 = st.integers(0, 2**64 - 1)
small_lists = lambda item: st.lists(item, max_size=4)  # noqa: E731


@st.composite
def coo_samples(draw):
    axes = draw(st.integers(0, 3))
    k = draw(st.integers(0, 3))
    return (tuple(draw(st.lists(u64, min_size=k, max_size=k)) for _ in range(axes)),
            draw(st.lists(finite, min_size=k, max_size=k)), tuple(draw(small_lists(u64))))


@st.composite
def dense_samples(draw):
    shape = tuple(draw(st.lists(st.integers(0, 3), max_size=3)))
    size = int(np.prod(shape)) if shape else 1
    return np.array(draw(st.lists(finite, min_size=size, max_size=size)), dtype=np.float64).reshape(shape)


records = st.one_of(
    st.builds(kx.Record, st.dictionaries(names, small_lists(coo_samples()), max_size=3), small_lists(u64)),
    st.builds(kx.Record, st.dictionaries(names, st.lists(dense_samples(), min_size=1, max_size=3), max_size=3),
              small_lists(u64)),
)
float_maps = st.dictionaries(names, small_lists(finite), max_size=3)
evaluations = st.builds(
    kx.Evaluation, small_lists(finite), small_lists(finite), float_maps,
    st.dictionaries(names, small_lists(small_lists(u64)), max_size=3), small_lists(float_maps), float_maps)
times = st.one_of(st.none(), finite)
measuring_times = st.builds(kx.MeasuringTime, st.builds(kx.SolvingTime, times, times, times),
                            st.builds(kx.SystemTime, times, times, times, times, times), times)


@settings(max_examples=150, deadline=None)
@given(st.one_of(records, evaluations, measuring_times))
def test_own_json_round_trip(obj):
    assert type(obj).from_json(obj.to_json()) == obj


@settings(max_examples=150, deadline=None)
@given(st.one_of(records, measuring_times))
def test_dict_round_trip(obj):
    assert type(obj).from_dict(obj.to_dict()) == obj


@settings(max_examples=60, deadline=None)
@given(st.lists(st.lists(st.integers(0, 5), min_size=2, max_size=2), max_size=4), small_lists(float_maps))
def test_evaluation_dict_round_trip(forall, values):
    e = kx.Evaluation([1.0], [2.0], {"c": [0.0]}, {"c": forall}, values, {"p": [1.0]})
    assert kx.Evaluation.from_dict(e.to_dict()) == e


@settings(max_examples=500, deadline=None)
@given(st.one_of(finite, st.integers(-2**60, 2**60).map(float), st.floats(-1e-3, 1e-3)))
def test_number_forms_hold_the_shortest_round_trip_digits(x):
    from decimal import Decimal

    json_number = kx.Evaluation(energy=[x]).to_json()[len('{"energy":['):].split("]")[0]
    debug = repr(kx.Evaluation(energy=[x]))[len("Evaluation(energy=["):].split("]")[0]
    plain = repr(kx.SolvingTime(x))[len("SolvingTime(preprocess="):].split(",")[0]
    for text in (json_number, debug, plain):
        assert Decimal(text) == Decimal(repr(x))  # Python's repr is the shortest round trip too
        assert math.copysign(1.0, float(text)) == math.copysign(1.0, x)
    assert "e" not in plain and "+" not in json_number + debug
    assert str(kx.NumberLit(x)) == plain  # the printer shows a float as the plain form does
    magnitude = abs(x)
    assert ("e" in json_number) == (magnitude != 0 and not 1e-5 <= magnitude < 1e16)
    assert ("e" in debug) == (magnitude != 0 and not 1e-4 <= magnitude < 1e16)
    if "e" not in debug:
        assert "." in debug and "." in json_number


def orjson_route(sample_set):
    """The text the dict form gives through orjson, as SampleSet.to_json is defined."""
    import orjson

    def default(obj):
        return obj.tolist() if isinstance(obj, np.ndarray) else obj

    return orjson.dumps(sample_set.to_dict(), default=default, option=orjson.OPT_SERIALIZE_NUMPY).decode("utf-8")


SPECIAL = [float("nan"), float("inf"), float("-inf"), -0.0, 0.0, 5e-324, 1e16, 1e-5, 9.99e-6, 1.5e300, 2.0**53 + 2]
JSON_CORPUS = {
    "empty parts": kx.SampleSet(kx.Record({}, []), kx.Evaluation(), kx.MeasuringTime()),
    "sparse with special numbers": kx.SampleSet(
        kx.Record({"x": [(([0] * 11,), SPECIAL, (1,)), ((), [], ()), (([], []), [], (2, 0))]}, [0, 2**64 - 1, 7]),
        kx.Evaluation(energy=SPECIAL, objective=[-0.0], constraint_violations={"c": SPECIAL},
                      constraint_forall={"c": [[0, 2**64 - 1], [3, 4]], "d": [], "e": [[], [], []]},
                      constraint_values=[{"c": SPECIAL}, {}], penalty={"p": [float("nan")]}),
        kx.MeasuringTime(kx.SolvingTime(1.0, float("nan"), -0.0), kx.SystemTime(None, 1e-7, float("inf")), 2.5)),
    "dense of every axis count": kx.SampleSet(
        kx.Record({"x": [np.array(SPECIAL[0]), np.array(SPECIAL), np.array(SPECIAL[:10]).reshape(2, 5),
                         np.zeros((2, 0)), np.zeros((0, 3)), np.arange(24.0).reshape(2, 3, 4) - 11.5,
                         np.full((1, 2, 1, 2), -0.0)]}, [1] * 7),
        kx.Evaluation(energy=[1.0] * 7), kx.MeasuringTime(total=0.25)),
    "names beyond ASCII and to escape": kx.SampleSet(
        kx.Record({"\u00e9t\u00e9": [np.ones(2)], "q\"\\\n\t\x01\x7f": [np.zeros(2)], "\U0001f600": [np.ones(2)]}, [1]),
        kx.Evaluation(constraint_violations={"\u00fc": [1.0]}, constraint_values=[{"\u2603": [0.5]}],
                      constraint_forall={"\u00fc": [[1]]}, penalty={"\x00": [1.0]}),
        kx.MeasuringTime(),
        {"caf\u00e9": ["\u2603", {"n": None, "b": True, "i": -(2**63), "a": np.arange(3.0)}], "e": {}}),
    "metadata only beyond ASCII": kx.SampleSet(kx.Record({"x": [np.ones(1)]}, [1]), kx.Evaluation(),
                                               kx.MeasuringTime(), {"\u00e9": 1}),
}


@pytest.mark.parametrize("name", JSON_CORPUS)
def test_sample_set_json_is_the_orjson_text(name):
    sample_set = JSON_CORPUS[name]
    assert sample_set.to_json() == orjson_route(sample_set)


def test_sample_set_json_fails_where_the_dict_form_does():
    uneven = kx.SampleSet(kx.Record({}, []), kx.Evaluation(constraint_forall={"c": [[0, 1], [2]]}),
                          kx.MeasuringTime(), {"bad": object()})
    # The forall failure of the dict form comes before anything orjson would say of the metadata.
    raises_exactly(TypeError, "invalid length: 1, but expected 2", uneven.to_json)


def test_sample_set_json_nests_the_metadata_as_deep_as_the_dict_form():
    # orjson refuses values nested beyond its limit (254 levels today); in the whole text the
    # metadata starts one level down, and both routes must agree at the edge.
    def outcome_of(write, sample_set):
        try:
            return write(sample_set)
        except Exception as error:
            return type(error)

    outcomes = set()
    for depth in range(250, 258):
        deep = {}
        for _ in range(depth):
            deep = {"k": deep}
        s = kx.SampleSet(kx.Record({}, []), kx.Evaluation(), kx.MeasuringTime(), deep)
        ours, theirs = outcome_of(kx.SampleSet.to_json, s), outcome_of(orjson_route, s)
        assert ours == theirs
        outcomes.add(type(ours))
    assert outcomes == {str, type}  # the edge lies in the range


def outcome(read, text):
    """What reading `text` gives: the JSON text of the sample set read, or the failure."""
    try:
        return read(text).to_json()
    except Exception as error:  # compared as class and message
        return type(error), str(error)


def generic_route(text):
    import orjson

    loaded = orjson.loads(text)
    if not isinstance(loaded, dict):
        raise TypeError(f"'{type(loaded).__name__}' object cannot be converted to 'dict'")
    return kx.SampleSet.from_dict(loaded)


PARTS = '"evaluation":{},"measuring_time":{}'
FROM_JSON_CORPUS = [
    *(JSON_CORPUS[name].to_json() for name in JSON_CORPUS),
    '{"record":{},' + PARTS + '}',
    '{"metadata":{"a":[1,{"b":null}]},"measuring_time":{"total":-0,"solve":{"solve":2}},"x":[1,{"y":true}],'
    '"evaluation":{"energy":[-0,0,1,-1,18446744073709551615,-9223372036854775808,1e400]},"record":{}}',
    '{"record":{"solution":{"x":[[[[0]],[-0,1.5e-7],[2]]]},"num_occurrences":[0]},' + PARTS + '}',
    '{"record":{"solution":{"x":[[[[0]],[1],[2]]],"y":[[1.0,2.0]]}},' + PARTS + '}',  # mixed forms
    '{"record":{"solution":{"x":[[[],[],[]]]}},' + PARTS + '}',  # a (3, 0) array reads sparse
    '{"record":{"solution":{"x":[[[],[],[]],[1.0]]}},' + PARTS + '}',
    '{"record":{"solution":{"x":[[[1.0],[2.0,3.0]]]}},' + PARTS + '}',
    '{"record":{"solution":{"x":[[[[0]],[true],[2]]]}},' + PARTS + '}',  # bools are numbers in Python
    '{"record":{"solution":{"x":[[[[0]],[1.0],[2.0]]]}},' + PARTS + '}',
    '{"record":{"solution":{"x":[[[[-0]],[1.0],[2]]]}},' + PARTS + '}',
    '{"record":{"solution":{"x":[[1.0]],"x":[[[[0]],[1.0],[2]]]}},' + PARTS + '}',  # repeated name
    '{"record":{"solution":{"x":[[123456789012345678901234567890]]}},' + PARTS + '}',
    '{"record":{"solution":{"\\u00e9\\n":[[[[0]],[1.0],[2]]]},"num_occurrences":[1]},' + PARTS + '}',
    '{"record":{"num_occurrences":[-1]},' + PARTS + '}',
    '{"record":{"solution":null},' + PARTS + '}',
    '{"record":{},"record":{},' + PARTS + '}',
    '{"record":{},' + PARTS + ',"metadata":null}',
    '{"record":{},' + PARTS + ',"metadata":[]}',
    '{"record":{},"evaluation":{"energy":null},"measuring_time":{}}',
    '{"record":{},"evaluation":{"constraint_forall":{"c":[[0,1],[2]]}},"measuring_time":{"solve":null}}',
    '{"record":{},"evaluation":{}}',
    '{"record":{},"evaluation":{},"measuring_time":{"total":"1"}}',
    ' \n{"record":{},' + PARTS + '}\t',
    '{"record":{},' + PARTS + '} x',
    '{"record":{},' + PARTS + ',"metadata":{"k":"\\ud800"}}',
    '{"record":{},' + PARTS + ',"metadata":{"k":NaN}}',
    '[]',
    '',
]


@pytest.mark.parametrize("text", FROM_JSON_CORPUS)
def test_sample_set_from_json_reads_as_the_generic_route(text):
    assert outcome(kx.SampleSet.from_json, text) == outcome(generic_route, text)


sample_sets = st.builds(kx.SampleSet, records, evaluations, measuring_times,
                        st.one_of(st.none(), st.dictionaries(names, st.one_of(finite, names, u64), max_size=3)))


@settings(max_examples=150, deadline=None)
@given(sample_sets)
def test_sample_set_json_agrees_with_the_generic_route(sample_set):
    try:
        text = sample_set.to_json()
    except TypeError as error:  # uneven forall tuples: the dict form fails alike
        raises_exactly(TypeError, str(error), lambda: orjson_route(sample_set))
        return
    assert text == orjson_route(sample_set)
    assert outcome(kx.SampleSet.from_json, text) == outcome(generic_route, text)


# ---- Dict forms read while user code empties the dict; JSON sizes, shapes and layouts ----


def emptying(holder, protocol, value):
    """An object whose __index__ or __float__ empties `holder` and then reuses the memory the
    freed containers leave behind, so reading on through a stale reference finds strings."""

    class Emptying:
        def __index__(self):
            return self.fire(int(value))

        def __float__(self):
            return self.fire(float(value))

        def fire(self, result):
            holder.clear()
            Emptying.junk = [["x"] * 8 for _ in range(64)] + [{"x": "x"} for _ in range(64)]
            return result

    if protocol == "float":
        del Emptying.__index__
    return Emptying()


def read_record(d):
    d["num_occurrences"] = [emptying(d, "index", 1), 2, 3]
    return kx.Record.from_dict(d).num_occurrences


def read_evaluation(d):
    d["energy"] = [emptying(d, "float", 1.0), 2.0, 3.0]
    d["objective"] = [4.0]
    return kx.Evaluation.from_dict(d).to_json()


def read_measuring_time(d):
    d["solve"] = {"preprocess": 1.0, "solve": emptying(d, "float", 2.0), "postprocess": 3.0}
    d["total"] = 4.0
    return kx.MeasuringTime.from_dict(d).to_json()


def read_sample_set(d):
    d["record"] = {"num_occurrences": [emptying(d, "index", 1), 2, 3]}
    d["evaluation"] = {}
    d["measuring_time"] = {}
    return kx.SampleSet.from_dict(d)


@pytest.mark.parametrize(
    "read, expected",
    [
        (read_record, [1, 2, 3]),
        # Every key is looked up when its turn comes: those after the emptying read as absent.
        (read_evaluation, '{"energy":[1.0,2.0,3.0],"objective":[],"constraint_violations":{},'
                          '"constraint_forall":{},"constraint_values":[],"penalty":{}}'),
        (read_measuring_time, '{"solve":{"preprocess":1.0,"solve":2.0,"postprocess":3.0},'
                              '"system":{"post_problem_and_instance_data":null,"request_queue":null,'
                              '"fetch_problem_and_instance_data":null,"fetch_result":null,'
                              '"deserialize_solution":null},"total":null}'),
        (read_sample_set, ValueError("the key 'evaluation' is not included in the dict")),
    ],
)
def test_from_dict_keeps_what_it_reads_alive_while_user_code_empties_the_dict(read, expected):
    if isinstance(expected, Exception):
        raises_exactly(type(expected), str(expected), lambda: read({}))
    else:
        assert read({}) == expected


def test_forall_rows_are_checked_before_the_matrix_is_reserved():
    # rows x first-row length would be 10^12 indices; the short second row is the error.
    first = list(range(10**6))
    e = kx.Evaluation(constraint_forall={"c": [first] + [[]] * (10**6 - 1)})
    raises_exactly(TypeError, "invalid length: 0, but expected 1000000", lambda: e.constraint_forall)
    raises_exactly(TypeError, "invalid length: 0, but expected 1000000", e.to_dict)


@pytest.mark.parametrize(
    "dim, data, column",
    [
        ("[18446744073709551615,0]", "[]", 75),
        ("[9223372036854775808,0]", "[]", 74),
        ("[0,4294967296,4294967296]", "[]", 76),
        ("[3,0,2]", "[1.0]", 61),
        # NumPy counts the bytes of the non-zero axes even when another axis is empty.
        ("[0,9223372036854775807]", "[]", 74),
        ("[1152921504606846976,0]", "[]", 74),
    ],
)
def test_dense_json_axes_beyond_a_signed_size_do_not_read(dim, data, column):
    # An empty array whose axis cannot be given to NumPy would make the record unreadable.
    text = '{"solution":{"Dense":{"x":[{"v":1,"dim":' + dim + ',"data":' + data + '}]}},"num_occurrences":[1]}'
    raises_exactly(ValueError, f"data and dimension must match in size at line 1 column {column}",
                   lambda: kx.Record.from_json(text))


def test_dense_json_empty_array_with_an_empty_axis_reads():
    text = '{"solution":{"Dense":{"x":[{"v":1,"dim":[3,0,2],"data":[]}]}},"num_occurrences":[1]}'
    record = kx.Record.from_json(text)
    assert record.solution["x"][0].shape == (3, 0, 2)
    assert record.to_json() == text


@pytest.mark.parametrize(
    "value, text",
    [
        (0.5, "0.5"),
        (0.00001, "0.00001"),
        (0.000123, "0.000123"),
        (0.30000000000000004, "0.30000000000000004"),
        (1 / 3, "0.3333333333333333"),
        (-0.1, "-0.1"),
        (12345678.0, "12345678.0"),
        (123.0, "123.0"),
        (1e15, "1000000000000000.0"),
        (1.0, "1.0"),
        (-7.0, "-7.0"),
        (2.0**53 - 1, "9007199254740991.0"),
        (2.0**53, "9007199254740992.0"),
        (2.0**53 + 2, "9007199254740994.0"),
        (9999999999999998.0, "9999999999999998.0"),
        (1234567890123456.8, "1234567890123456.8"),
        (1.2345678901234567, "1.2345678901234567"),
        (-98765.4321, "-98765.4321"),
        (123456789.125, "123456789.125"),
        (2.5e-5, "0.000025"),
        (9.5e-6, "9.5e-6"),
        (-2.2250738585072014e-308, "-2.2250738585072014e-308"),
        (1.7976931348623157e308, "1.7976931348623157e308"),
    ],
)
def test_json_numbers_in_every_layout(value, text):
    # Digits before, around and after the point, zeros filled in on either side, exponents.
    assert kx.Evaluation(energy=[value, value]).to_json().startswith(f'{{"energy":[{text},{text}],')
    record = kx.Record({"x": [np.array([value])]}, [])
    assert record.to_json() == f'{{"solution":{{"Dense":{{"x":[{{"v":1,"dim":[1],"data":[{text}]}}]}}}},"num_occurrences":[]}}'


NAMES_AND_VALUES = [
    ("x", -1.2345678901234567e-300),  # 24 bytes a number: more than the first estimate
    ("\x01" * 300, 0.5),  # every byte of the name escaped
    ("é✓" * 10, -1.2345678901234567e-300),  # non-ASCII names take the other route to a str
]


@pytest.mark.parametrize("name, value", NAMES_AND_VALUES)
def test_record_json_longer_than_estimated(name, value):
    count = 5000
    record = kx.Record({name: [np.full(count, value)]}, [1])
    head = '{"solution":{"Dense":{' + json.dumps(name, ensure_ascii=False) + ':[{"v":1,"dim":[5000],"data":['
    text = record.to_json()
    assert text == head + ",".join([repr(value)] * count) + ']}]}},"num_occurrences":[1]}'
    assert kx.Record.from_json(text) == record


@pytest.mark.parametrize("name, value", NAMES_AND_VALUES)
def test_evaluation_json_longer_than_estimated(name, value):
    numbers = "[" + ",".join([repr(value)] * 5000) + "]"
    quoted = json.dumps(name, ensure_ascii=False)
    evaluation = kx.Evaluation(energy=[value] * 5000, constraint_forall={name: [[1, 2]]},
                               constraint_values=[{name: [value] * 5000}])
    text = evaluation.to_json()
    assert text == (f'{{"energy":{numbers},"objective":[],"constraint_violations":{{}},'
                    f'"constraint_forall":{{{quoted}:[[1,2]]}},"constraint_values":[{{{quoted}:{numbers}}}],'
                    f'"penalty":{{}}}}')
    assert kx.Evaluation.from_json(text) == evaluation


@pytest.mark.parametrize("text", ["\ud800", '{"record": "\udfff"}'])
def test_sample_set_from_json_leaves_text_orjson_refuses_to_orjson(text):
    orjson = pytest.importorskip("orjson")
    with pytest.raises(orjson.JSONDecodeError) as expected:
        orjson.loads(text)
    raises_exactly(orjson.JSONDecodeError, str(expected.value), lambda: kx.SampleSet.from_json(text))
    raises_exactly(TypeError, "argument 'json': 'bytes' object cannot be converted to 'str'",
                   lambda: kx.SampleSet.from_json(text.encode("utf-8", "surrogatepass")))
