#!/usr/bin/env python3
"""Fails when a tracked C++ file differs from what clang-format makes of it with the root
.clang-format. Usage: check_format.py CLANG_FORMAT TOP"""
import pathlib
import subprocess
import sys


def cpp_files(top):
    try:
        listed = subprocess.run(["git", "-C", str(top), "ls-files", "*.cpp", "*.h"],
                                check=True, capture_output=True, text=True).stdout.split()
        return [top / name for name in listed]
    except (OSError, subprocess.CalledProcessError):
        # Not a git checkout: every C++ file outside the build folders.
        return [p for p in sorted(top.rglob("*")) if p.suffix in (".cpp", ".h")
                and not any(part.startswith("build") for part in p.relative_to(top).parts)]


def main():
    clang_format, top = sys.argv[1], pathlib.Path(sys.argv[2]).resolve()
    files = [str(p) for p in cpp_files(top) if p.is_file()]
    result = subprocess.run([clang_format, "--dry-run", "-Werror", "--style=file"] + files,
                            cwd=top, capture_output=True, text=True)
    if result.returncode != 0:
        sys.stdout.write(result.stderr)
        print(f"Formatting differs; run: {clang_format} -i FILE (files checked: {len(files)})")
        return 1
    print(f"{len(files)} files formatted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
