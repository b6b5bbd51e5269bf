// functions: parameters, defaults, variable arguments, recursion, lambdas, closures
function add(a, b = 10, c = 100) { return a + b + c; }
print(add(1) + " " + add(1, 2) + " " + add(1, 2, 3) + "\n");
function count(...) { return vargv.len(); }
print(count() + " " + count(1, 2, 3) + "\n");
function sum(first, ...) {
  local s = first;
  foreach (v in vargv) s += v;
  return s;
}
print(sum(1, 2, 3, 4) + "\n");
function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); }
print(fact(10) + "\n");
local sq = @(x) x * x;
print(sq(7) + "\n");
local compose = @(f, g) @(x) f(g(x));
print(compose(sq, @(x) x + 1)(3) + "\n");
function counter() {
  local n = 0;
  return { inc = function() { n++; return n; }, get = function() { return n; } };
}
local c1 = counter(), c2 = counter();
c1.inc(); c1.inc(); c2.inc();
print(c1.get() + " " + c2.get() + "\n");
// closures in a loop capture a fresh variable each iteration
local fs = [];
foreach (i, v in [10, 20, 30]) fs.push(function() { return v; });
foreach (f in fs) print(f() + " ");
print("\n");
local acc = [];
for (local i = 0; i < 3; i++) {
  local j = i * 2;
  acc.push(@() j);
}
foreach (f in acc) print(f() + " ");
print("\n");
// nested outer variables two levels up
function outer() {
  local x = 1;
  function mid() {
    return function() { x += 1; return x; };
  }
  local g = mid();
  g(); g();
  return x;
}
print(outer() + "\n");
try { add(); } catch (e) { print(e + "\n"); }
try { add(1, 2, 3, 4); } catch (e) { print(e + "\n"); }
local info = add.getinfos();
print(info.name + " " + info.parameters.len() + " " + info.defparams.len() + "\n");
print(add.call(this, 5) + " " + add.acall([this, 1, 1, 1]) + "\n");
local t = { v = 3 };
function getv() { return v; }
local bound = getv.bindenv(t);
print(bound() + "\n");
function callee_test() { return callee() == callee_test; }
print(callee_test() + "\n");
