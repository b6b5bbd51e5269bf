// deep recursion works; runaway recursion ends with an error that can be caught
function depth(n) { return n == 0 ? 0 : 1 + depth(n - 1); }
print(depth(2000) + "\n");
function forever(n) { return forever(n + 1); }
try { forever(0); } catch (e) { print(e + "\n"); }
function throughNative(n) { return [n].map(@(x) throughNative(x + 1)); }
try { throughNative(0); } catch (e) { print(e + "\n"); }
print("still running " + depth(10) + "\n");
