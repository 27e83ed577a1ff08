"""Imports the module, which starts the engine, and shows what was loaded."""
import os

import bigcommerce


def loaded_engine_files():
    """The engine files this process has mapped: the host library and the engine assembly."""
    wanted = ("libhostfxr", "BigCommerceEngine.dll")
    found = []
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split(maxsplit=5)[-1].strip() if line.count(" ") >= 5 else ""
            if any(w in path for w in wanted) and path not in found:
                found.append(path)
    return found


def main():
    print(f"bigcommerce {bigcommerce.version} (DB API {bigcommerce.apilevel}, paramstyle {bigcommerce.paramstyle})")
    print(f"module: {bigcommerce.__file__}")
    runtime = os.path.join(os.path.dirname(bigcommerce.__file__), "BigCommerce", "x86_64")
    print(f"engine runtime folder: {runtime}")
    for path in loaded_engine_files():
        print(f"loaded: {path}")


if __name__ == "__main__":
    main()
