"""Import failures: a missing engine runtime folder is an ImportError carrying the loader's text, and a
retried import in the same process succeeds once the folder is there."""
import os
import shutil
import subprocess
import sys
import textwrap

import bigcommerce


def test_missing_runtime_folder_then_retry(tmp_path):
    module_file = bigcommerce.__file__
    shutil.copy(module_file, tmp_path)
    runtime = os.path.join(os.path.dirname(module_file), "BigCommerce")
    assert os.path.isdir(os.path.join(runtime, "x86_64"))
    script = textwrap.dedent(f"""
        import os, sys
        sys.path.insert(0, {str(tmp_path)!r})
        try:
            import bigcommerce
        except ImportError as e:
            print("first:", e)
        else:
            raise SystemExit("imported without the runtime folder")
        assert "bigcommerce" not in sys.modules
        os.symlink({runtime!r}, os.path.join({str(tmp_path)!r}, "BigCommerce"))
        import bigcommerce
        assert bigcommerce.__file__.startswith({str(tmp_path)!r})
        assert bigcommerce.Binary(b"x") == b"x" and bigcommerce.STRING.name == "STRING"
        print("second:", bigcommerce.version)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
    assert result.returncode == 0, result.stdout + result.stderr
    first, second = result.stdout.splitlines()
    assert "Velmar.Python.BigCommerceEngine.dll" in first
    assert second == "second: 1.3.0"
