// runtime error messages in Squirrel's words
local cases = [
  @() ({}).missing,
  @() [1][3],
  @() nosuchglobal,
  @() null + 1,
  @() 5(),
  @() "str".nomethod(),
  @() (@(a) a)(),
  @() 1 / 0,
  @() [] < {},
  @() 1 instanceof 2,
  @() ~1.5,
  @() clone print,
  @() {}.rawget("x"),
  @() array(-1),
  @() "abc".slice(5),
  @() "x".tointeger()
];
foreach (i, f in cases) {
  try { f(); print(i + " no error\n"); } catch (e) { print(i + " " + e + "\n"); }
}
try { array(0x7fffffff); } catch (e) { print("big " + e + "\n"); }
local s = "ab";
try { for (;;) s += s; } catch (e) { print("long " + e + " " + (s.len() > 1000000) + "\n"); }
// natives check their arguments' types
class Foo {}
foreach (f in [@() "abc".find(Foo()), @() "abc".slice("x"), @() [].sort(5), @() format(1), @() sqrt("x"), @() split("a", 1)]) {
  try { f(); print("no error\n"); } catch (e) { print(e + "\n"); }
}
