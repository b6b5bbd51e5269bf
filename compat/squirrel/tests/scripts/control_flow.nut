// if, while, do, for, foreach, switch, break, continue
local n = 5;
if (n > 3) print("big\n"); else print("small\n");
if (n > 10) print("huge\n");
else if (n > 4) print("medium\n");
else print("tiny\n");
local i = 0;
while (i < 10) {
  i++;
  if (i % 2) continue;
  if (i > 6) break;
  print(i + " ");
}
print("\n");
local j = 0;
do { print(j + " "); j++; } while (j < 3);
print("\n");
do print("once\n"); while (false);
for (local k = 0, m = 10; k < m; k += 3, m -= 1) print(k + "," + m + " ");
print("\n");
for (;;) { print("forever once\n"); break; }
foreach (idx, val in ["a", "b"]) print(idx + "=" + val + " ");
foreach (val in [7, 8]) print(val + " ");
print("\n");
for (local a = 0; a < 3; a++) {
  for (local b = 0; b < 3; b++) {
    if (b == a) continue;
    if (b > 1) break;
    print(a + "" + b + " ");
  }
}
print("\n");
function classify(x) {
  local r = "";
  switch (x) {
    case 1: r += "one ";
    case 2: r += "two "; break;
    case "s": r += "string "; break;
    case 3.5: r += "float "; break;
    default: r += "other ";
  }
  return r;
}
print(classify(1) + "|" + classify(2) + "|" + classify("s") + "|" + classify(3.5) + "|" + classify(9) + "\n");
local total = 0;
foreach (v in [1, 2, 3, 4, 5]) {
  switch (v) {
    case 3: continue;
    case 5: break;
    default: total += v;
  }
  total += 100;
}
print(total + "\n");
local x = 0;
while (true) { if (++x >= 3) break; }
print(x + "\n");
