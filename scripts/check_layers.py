#!/usr/bin/env python3
"""Lists the includes that cross folders and fails on one that points to a folder the
including folder may not see. The table is the layout of the README's HACKING section."""
import pathlib
import re
import sys

# folder: the folders (besides itself) it may include
MAY_INCLUDE = {
    "base": [],
    "kernels": ["base"],
    "syntax": ["base"],
    "records": ["base", "syntax"],
    "macroblock": ["base", "kernels", "syntax", "records"],
    "decoder": ["base", "kernels", "syntax", "records", "macroblock"],
    "containers": ["base"],
    "engine": ["base", "kernels", "syntax", "records", "macroblock", "decoder", "containers"],
    "verify": ["base", "kernels", "syntax", "records", "macroblock", "decoder", "containers",
               "engine"],
    "ui/text": ["base", "kernels", "syntax", "records", "macroblock", "decoder", "containers",
                "engine", "verify"],
    "kelo_utils": ["engine/picture_view.h"],
    "ui/qt": ["base", "kernels", "syntax", "records", "macroblock", "decoder", "containers",
              "engine", "verify", "ui/text", "kelo_utils"],
    "cli": ["base", "kernels", "syntax", "records", "macroblock", "decoder", "containers",
            "engine", "verify", "ui/text"],
    "app": ["ui/qt"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    parts = pathlib.PurePosixPath(path).parts
    if len(parts) > 1 and parts[0] == "ui":
        return "ui/" + parts[1]
    return parts[0]


def allowed(source_folder, target):
    target_folder = folder_of(target)
    if target_folder == source_folder or "/" not in target:
        return True
    for rule in MAY_INCLUDE[source_folder]:
        if target == rule or target_folder == rule:
            return True
    return False


def main():
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = 0
    for folder in MAY_INCLUDE:
        for path in sorted((top / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            rel = path.relative_to(top).as_posix()
            source_folder = folder_of(rel)
            if source_folder != folder:
                continue
            for target in INCLUDE.findall(path.read_text(errors="replace")):
                if not allowed(source_folder, target):
                    print(f"{rel}: includes {target}, above {source_folder}/")
                    faults += 1
    if faults:
        print(f"{faults} include(s) against the layers")
        return 1
    print("layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
