"""`cmake --install` puts the package into site-packages below the prefix,
and it imports and searches from there."""

import os
import subprocess
import sys


def test_installed_package_imports_and_searches(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", os.environ["SORV_BUILD_DIR"], "--prefix", str(prefix)],
                   check=True, capture_output=True)
    site = prefix / os.environ["SORV_PYTHON_INSTALL_DIR"]
    script = ("import pelk; db = pelk.Database(); db.add(1, {'name': 'anna meier'}); "
              "print(pelk.__file__, db.search('meier')[0].record_id)")
    # Only the installed package is on the path (a sanitised build keeps its
    # runtime preloaded).
    env = {"PATH": os.environ["PATH"], "PYTHONPATH": str(site)}
    env.update({k: v for k, v in os.environ.items() if k in ("LD_PRELOAD", "ASAN_OPTIONS")})
    out = subprocess.run([sys.executable, "-c", script], env=env, cwd=tmp_path, check=True,
                         capture_output=True, text=True).stdout.split()
    assert out == [str(site / "pelk" / "__init__.py"), "1"]
