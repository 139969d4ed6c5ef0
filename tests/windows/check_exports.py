"""The DLL's export table holds exactly the header's ZUDOVI_* functions, under plain names."""
import re
import subprocess
import sys

objdump, dll, header = sys.argv[1:4]
declared = set(re.findall(r"^ZUDOVI_API\b[^(]*?\b(ZUDOVI_\w+)\s*\(", open(header, encoding="latin-1").read(), re.M))
dump = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
table = dump.split("[Ordinal/Name Pointer] Table", 1)
exported = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", table[1], re.M) if len(table) == 2 else []
print(f"{len(exported)} exports, {len(declared)} declared")
faults = [f"exported, not declared: {n}" for n in sorted(set(exported) - declared)]
faults += [f"declared, not exported: {n}" for n in sorted(declared - set(exported))]
faults += [f"exported twice: {n}" for n in sorted({n for n in exported if exported.count(n) > 1})]
print("\n".join(faults))
sys.exit(1 if faults or not exported else 0)
