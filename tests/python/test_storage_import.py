"""The keychain stand-in reads the system CA bundle only when it is first used: the module imports with
HOME unset and with a CA bundle that cannot be read."""
import os
import subprocess
import sys


def test_import_without_home_or_readable_bundle(tmp_path):
    cases = [
        {"HOME": None},
        {"SSL_CERT_FILE": str(tmp_path)},  # a folder: no bundle can be read from it
        {"HOME": None, "SSL_CERT_FILE": str(tmp_path / "missing.pem")},
    ]
    for change in cases:
        env = dict(os.environ)
        for name, value in change.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        result = subprocess.run([sys.executable, "-c", "import bigcommerce"], env=env, capture_output=True,
                                text=True)
        assert result.returncode == 0, (change, result.stdout + result.stderr)
