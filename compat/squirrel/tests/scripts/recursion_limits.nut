// deep recursion works; runaway recursion ends with an error that can be caught
function depth(n) { return n == 0 ? 0 : 1 + depth(n - 1); }
print(depth(2000) + "\n");
function forever(n) { return forever(n + 1); }
try { forever(0); } catch (e) { print(e + "\n"); }
function throughNative(n) { return [n].map(@(x) throughNative(x + 1)); }
try { throughNative(0); } catch (e) { print(e + "\n"); }
print("still running " + depth(10) + "\n");
// the compiler refuses nesting too deep for its recursion, and accepts ordinary depths
function nested(n) {
  local src = "return ";
  for (local i = 0; i < n; i++) src += "(";
  src += "7";
  for (local i = 0; i < n; i++) src += ")";
  return compilestring(src);
}
print(nested(100)() + "\n");
try { nested(5000); } catch (e) { print(e + "\n"); }
// freeing a long chain of tables does not recurse once per link
local head = null;
for (local i = 0; i < 200000; i++) head = { next = head };
head = null;
print("chain freed\n");
