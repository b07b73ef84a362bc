"""Type checkers find the stubs beside the module, the stubs agree with the module, and typed code
that uses them checks under --strict."""
import os
import pathlib
import subprocess
import sys

import pytest

import korvex as kx

pytest.importorskip("mypy.stubtest", reason="mypy is not installed (pip install '.[test]')")

ROOT = pathlib.Path(__file__).resolve().parents[1]
# Where this run imported korvex from: the development build or an installed wheel. The stub
# package lies beside the extension in both.
MODULE_DIR = pathlib.Path(kx.__file__).resolve().parent


@pytest.fixture(scope="module")
def checks(request, tmp_path_factory):
    """Starts stubtest and mypy side by side (each takes a few seconds) and hands out their results."""
    workdir = tmp_path_factory.mktemp("mypy")  # nothing in it can shadow the module under test
    # mypy's cache makes a second run fast; without pytest's cache (-p no:cacheprovider) it lives
    # only for this run.
    cache = getattr(request.config, "cache", None)
    cache_dir = cache.mkdir("mypy") if cache is not None else workdir / "cache"
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        [str(MODULE_DIR)] + [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    )
    commands = {
        "stubtest": ["-m", "mypy.stubtest", "korvex", "--concise",
                     "--allowlist", str(ROOT / "tests" / "stubtest_allowlist.txt"),
                     "--mypy-config-file", str(ROOT / "tests" / "stubtest_mypy.ini")],
        "strict": ["-m", "mypy", "--strict", "--cache-dir", str(cache_dir),
                   str(ROOT / "examples"), str(ROOT / "tests" / "typing_cases.py"),
                   str(ROOT / "tests" / "typing_star.py")],
    }
    running = {
        name: subprocess.Popen([sys.executable, *args], cwd=workdir, env=env, text=True,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        for name, args in commands.items()
    }
    results = {}

    def result(name):
        if name not in results:
            output, _ = running[name].communicate()
            results[name] = running[name].returncode, output
        return results[name]

    yield result
    for name in running:
        result(name)


def test_stubs_are_a_stub_only_package_beside_the_module():
    assert (MODULE_DIR / "korvex-stubs" / "__init__.pyi").is_file()


def test_stubtest_finds_no_difference(checks):
    returncode, output = checks("stubtest")
    assert returncode == 0, output


def test_examples_and_typing_cases_check_strictly(checks):
    returncode, output = checks("strict")
    assert returncode == 0, output
