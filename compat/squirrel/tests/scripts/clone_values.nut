// only tables, arrays and instances can be cloned
class C { x = 1; }
foreach (v in [1, 2.5, true, "s", null, function() {}, print, C, newthread(print), (function() { yield 1; })()]) {
  try { clone v; print("cloned " + typeof v + "\n"); } catch (e) { print(e + "\n"); }
}
local t = { a = [1] }, a = [t], i = C();
local t2 = clone t, a2 = clone a, i2 = clone i;
t2.a.push(2); a2.push(3); i2.x = 5;
print(t.a.len() + " " + a.len() + " " + a2.len() + " " + i.x + " " + i2.x + " " + (a2[0] == t) + "\n");
