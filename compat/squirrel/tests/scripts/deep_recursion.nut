// plain recursion thousands of calls deep runs: the stack grows as the calls need it
function depth(n) { return n == 0 ? 0 : 1 + depth(n - 1); }
print(depth(5000) + " " + depth(100000) + "\n");
// with locals, arguments and outer variables on every level
function walk(n, acc) {
  local a = n * 2, b = [n];
  local f = @() a + b[0];
  return n == 0 ? acc : walk(n - 1, acc + f() - a);
}
print(walk(20000, 0) + "\n");
// deep inside a metamethod, a native callback and a class constructor
local mt = { function _get(k) { return ::depth(k); } };  // (depth alone would ask _get)
print({}.setdelegate(mt)[30000] + " " + [40000].map(depth)[0] + "\n");
class Node {
  next = null;
  constructor(n) { if (n > 0) next = Node(n - 1); }
}
local node = Node(8000), count = 0;
while (node) { count++; node = node.next; }
print(count + "\n");
// past the limit: a script error that can be caught, and the VM goes on
function forever(n) { return forever(n + 1); }
try { forever(0); } catch (e) { print(e + "\n"); }
print(depth(10) + "\n");
