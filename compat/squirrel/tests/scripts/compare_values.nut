// a comparison that cannot be made names both values (numbers and strings by value)
foreach (p in [[1, "x"], [{}, 2.5], ["a", []], [true, 1], [1.25, false], [[], {}]]) {
  try { print(p[0] < p[1]); } catch (e) { print(e + "\n"); }
}
try { print("a" <=> 1); } catch (e) { print(e + "\n"); }
// null compares below every other value
print((null < 1) + " " + (1 > null) + " " + (null <= "x") + " " + ("x" >= null) + " " + (null < {}) + "\n");
print((null <=> null) + " " + (null <=> 3) + " " + (3 <=> null) + " " + (null >= null) + " " + (null > null) + "\n");
// numbers of both kinds compare with each other; the three-way result is an integer
print((1 <=> 2) + " " + (2 <=> 1) + " " + (2 <=> 2.0) + " " + (1.5 <=> 1) + " " + ("b" <=> "a") + " " + typeof (1 <=> 2) + "\n");
local sorted = [3, null, 1.5, -2];
sorted.sort();
print(sorted[0] + " " + sorted[1] + " " + sorted[2] + " " + sorted[3] + "\n");
