#!/usr/bin/env python3
"""scripts/check-unity against small planted targets: each case is a target's sources and headers
and whether the check must fail on it."""

import json
import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-unity"

CASES = [
    ("distinct file-local names pass",
     {"a.cpp": "namespace { int Parse(int x) { return x; } }\n",
      "b.cpp": "static int Format(int x) { return x; }\n"},
     False),
    ("one file-local name in two files fails",
     {"a.cpp": "namespace { int Parse(int x) { return x; } }\n",
      "b.cpp": "namespace { int Parse(long x) { return 1; } }\n"},
     True),
    ("a file-local function beside a header's overload fails",
     {"hosts.h": "namespace veq {\nvoid Run(int a, int b, int c);\n}\n",
      "hosts.cpp": "#include \"hosts.h\"\nnamespace veq {\nvoid Run(int a, int b, int c) {}\n}\n",
      "executor.cpp": "namespace veq {\nnamespace {\nbool Run(int a) { return a; }\n}\n}\n"},
     True),
    ("a header's overload found in a sub-folder's header fails",
     {"sub/hosts.h": "namespace veq {\nvoid Run(int a, int b);\n}\n",
      "a.cpp": "static void Run(int a) {}\n",
      "sub/b.cpp": "int Other() { return 0; }\n"},
     True),
    ("a header's member function of the same name passes",
     {"hosts.h": "namespace veq {\nclass THost {\n public:\n  void Run(int a);\n};\n}\n",
      "a.cpp": "namespace { void Run(int a, int b) {} }\n",
      "b.cpp": "int Other() { return 0; }\n"},
     False),
    ("a file-local function another folder's header declares fails",
     {"foundation/text.h": "namespace veq {\nstd::string AsciiLower(std::string_view text);\n}\n",
      "gui/a.cpp": "namespace veq {\nnamespace {\nint AsciiLower(int c) { return c; }\n}\n}\n",
      "gui/b.cpp": "int Other() { return 0; }\n"},
     True),
    ("a header only a system include folder reaches passes",
     {"../system/text.h": "namespace other {\nint AsciiLower(int c);\n}\n",
      "gui/a.cpp": "namespace { int AsciiLower(int c) { return c; } }\n",
      "gui/b.cpp": "int Other() { return 0; }\n"},
     False),
    ("a header in a build folder below an include folder passes",
     {"build/CMakeCache.txt": "",
      "build/generated.h": "namespace veq {\nint AsciiLower(int c);\n}\n",
      "gui/a.cpp": "namespace { int AsciiLower(int c) { return c; } }\n",
      "gui/b.cpp": "int Other() { return 0; }\n"},
     False),
    ("a using-directive at namespace scope fails",
     {"a.cpp": "using namespace std;\n", "b.cpp": "int Other() { return 0; }\n"},
     True),
]


def plant(root, files):
    """A configured build folder whose one unity unit includes the case's sources, compiled with
    src/ as an include folder and system/ as a system one."""
    sources = root / "src"
    for name, text in files.items():
        path = sources / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    unity = root / "build" / "CMakeFiles" / "target.dir" / "Unity"
    unity.mkdir(parents=True)
    includes = "".join(f'#include "{sources / name}"\n' for name in files if name.endswith(".cpp"))
    (unity / "unity_0_cxx.cxx").write_text(includes)
    command = f"c++ -I{sources} -isystem {root / 'system'} -c {unity / 'unity_0_cxx.cxx'}"
    (root / "build" / "compile_commands.json").write_text(json.dumps(
        [{"directory": str(root / "build"), "command": command,
          "file": str(unity / "unity_0_cxx.cxx")}]))
    return root / "build"


def main():
    failures = 0
    for name, files, must_fail in CASES:
        with tempfile.TemporaryDirectory() as folder:
            build = plant(pathlib.Path(folder), files)
            run = subprocess.run([sys.executable, str(SCRIPT), str(build)], capture_output=True,
                                 text=True, timeout=60)
        if (run.returncode != 0) != must_fail:
            failures += 1
            print(f"FAIL: {name}: exit {run.returncode}\n{run.stdout}{run.stderr}")
        else:
            print(f"ok: {name}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
