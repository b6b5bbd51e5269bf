// strings index from the end with negative numbers; past either end is a missing index
local s = "abc";
print(s[0] + " " + s[2] + " " + s[-1] + " " + s[-3] + " " + s[1.7] + "\n");
foreach (i in [3, -4, 100]) {
  try { print(s[i]); } catch (e) { print(e + "\n"); }
}
print(("b" in s) + " " + (2 in s) + " " + (-1 in s) + " " + (3 in s) + "\n");
// + makes a string when either side is one, evaluated left to right
print(1 + "a" + " " + ("a" + 1 + 2) + " " + (1 + 2 + "a") + " " + (1.5 + 2 + "c" + 1 + 1.5) + "\n");
print(true + "x" + false + " " + ("n" + null) + " " + ("f" + 0.1 + " " + 1e20 + " " + 3.0 + " " + -0.5) + "\n");
local acc = "s";
acc += 1; acc += 2.5; acc += true;
local n = 7;
n += "x";
print(acc + " " + n + "\n");
try { print("a" - 1); } catch (e) { print(e + "\n"); }
