#!/usr/bin/python3
"""import_table.py HEAD.exe: a head (windowed or console) imports nothing that could be loaded from beside the package.

Read with pefile (Debian's python3-pefile), not with the project's own PE code. Link-time
imports are resolved before the head's first instruction, with the system's default search
order, so every DLL named there must be a known DLL of the system (loaded from the system folder
whatever lies beside the package), and no imported function may be one that a known DLL forwards
to a DLL that is not known: such a forwarder is resolved with the same search order.
"""
import sys

import pefile

# Known DLLs from Windows 7 on (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs).
ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "advapi32.dll",
                "ole32.dll", "msvcrt.dll"}
# advapi32 exports that Windows forwards to DLLs outside the known ones: RtlGenRandom
# (SystemFunction036) and RtlEncryptMemory/RtlDecryptMemory (SystemFunction040, 041) to
# cryptbase.dll; the CryptoAPI functions (Crypt...) to cryptsp.dll.
FORWARDED_OUTSIDE = {"SystemFunction036", "SystemFunction040", "SystemFunction041"}
FORWARDED_PREFIXES = ("Crypt",)
# What the head cannot do without: an import table that lost these was not read right.
EXPECTED = {("kernel32.dll", "ExitProcess"), ("shell32.dll", "ShellExecuteExA"),
            ("ole32.dll", "CoInitializeEx"), ("advapi32.dll", "OpenProcessToken")}


def main(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT"]])
    problems = []
    seen = set()
    for kind in ("DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_DELAY_IMPORT"):
        for dll in getattr(pe, kind, []):
            name = dll.dll.decode("ascii", "replace").lower()
            if name not in ALLOWED_DLLS:
                problems.append(f"{name} is imported ({kind}) but is no known DLL")
            for imp in dll.imports:
                if imp.name is None:
                    problems.append(f"{name} ordinal {imp.ordinal} imported by number")
                    continue
                function = imp.name.decode("ascii", "replace")
                seen.add((name, function))
                if function in FORWARDED_OUTSIDE or (name == "advapi32.dll" and
                                                     function.startswith(FORWARDED_PREFIXES)):
                    problems.append(f"{name}!{function} is forwarded to a DLL that is no known DLL")
    if getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", None):
        problems.append("the head has delay-load imports")
    for dll, function in sorted(EXPECTED - seen):
        problems.append(f"{dll}!{function} not found among the imports (the table was not read whole, or the head lost a call it needs)")
    for dll in sorted({d for d, _ in seen}):
        print(f"{dll}: {', '.join(sorted(f for d, f in seen if d == dll))}")
    for problem in problems:
        print(f"import_table: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
