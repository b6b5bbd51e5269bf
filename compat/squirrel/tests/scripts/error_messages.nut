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
