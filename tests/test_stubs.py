# The type stubs (quarl/*.pyi) against the module under test: stubtest
# imports the built module and compares every class, method, parameter name,
# default and __all__ with the stubs.
import os
import subprocess
import sys

import quarl


def test_stubs_match_module(tmp_path):
    package_root = os.path.dirname(os.path.dirname(quarl.__file__))
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (package_root, env.get("PYTHONPATH")) if p)
    # "quarl" covers its submodule _quarl too. Run outside the source tree,
    # where no other quarl directory can shadow the one under test.
    run = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "quarl"],
        cwd=tmp_path, env=env, capture_output=True, text=True, timeout=300,
    )
    assert run.returncode == 0, run.stdout + run.stderr
