// try/catch/throw with values of every kind; errors raised by the VM
try { throw "text"; } catch (e) { print("1 " + e + "\n"); }
try { throw 42; } catch (e) { print("2 " + e + " " + typeof e + "\n"); }
try { throw { code = 3 }; } catch (e) { print("3 " + e.code + "\n"); }
class MyError { msg = null; constructor(m) { msg = m; } }
try { throw MyError("custom"); } catch (e) { print("4 " + (e instanceof MyError) + " " + e.msg + "\n"); }
function thrower(depth) {
  local here = depth;
  if (depth == 0) throw "deep";
  return thrower(depth - 1);
}
try { thrower(5); } catch (e) { print("5 " + e + "\n"); }
try {
  try { throw "inner"; } catch (e) { throw e + " rethrown"; }
} catch (e) { print("6 " + e + "\n"); }
local log = "";
for (local i = 0; i < 3; i++) {
  try {
    if (i == 1) throw "skip";
    log += i;
  } catch (e) {
    log += "c";
    continue;
  }
  log += ".";
}
print("7 " + log + "\n");
function withTry() {
  try { return "from try"; } catch (e) { return "never"; }
}
print("8 " + withTry() + "\n");
local r = 0;
while (true) {
  try { r++; if (r > 2) break; } catch (e) {}
}
print("9 " + r + "\n");
try { null(); } catch (e) { print("10 " + e + "\n"); }
try { local t = {}; t.x.y = 1; } catch (e) { print("11 " + e + "\n"); }
try { [1, 2] + 1; } catch (e) { print("12 " + e + "\n"); }
try { throw null; } catch (e) { print("13 " + e + "\n"); }
local caught = [];
foreach (f in [@() 1 / 0, @() undefinedvar, @() "a" * 2, @() [].pop()]) {
  try { f(); } catch (e) { caught.push(e); }
}
foreach (e in caught) print("14 " + e + "\n");
// the VM stays usable after an error that nothing caught inside a nested call
local ok = false;
try { (function() { local z = nosuch.field; })(); } catch (e) { ok = true; }
print("15 " + ok + "\n");
