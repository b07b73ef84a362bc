"""The reader fuzzed: a few seconds of the target in the suite, and fixed-seed mutations."""
import fuzz_protobuf_reader
import korvex as kx
from fuzz_helpers import check_mutations, run_under_atheris


def test_fuzz_protobuf_reader_for_a_few_seconds(tmp_path):
    run_under_atheris("fuzz_protobuf_reader", tmp_path)


def test_mutated_seeds_read_and_write_back_alike():
    check_mutations(fuzz_protobuf_reader, seed=20261213, rounds=4000)


def test_seeds_read_back_unchanged():
    for seed in fuzz_protobuf_reader.SEEDS:
        assert fuzz_protobuf_reader.canonical(kx.to_protobuf(kx.from_protobuf(seed))) == seed
