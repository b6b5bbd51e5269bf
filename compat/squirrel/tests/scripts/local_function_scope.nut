// inside 'local function f' the name f is not bound yet: a call looks it up in 'this'
local function f(n) { return n == 0 ? "f done" : f(n - 1); }
try { print(f(2) + "\n"); } catch (e) { print(e + "\n"); }
print(f(0) + "\n");
// so an outer f of the root table is what it finds
::g <- function(n) { return "root g " + n; };
local function g(n) { return n == 0 ? "local g" : g(n - 1); }
print(g(3) + " / " + g(0) + "\n");
// a function statement makes a slot of 'this': it is visible inside itself
function h(n) { return n == 0 ? "h done" : h(n - 1); }
print(h(3) + "\n");
// a local that holds a function is bound after its value is made, as any local
local k = function(n) { return n == 0 ? "k done" : k(n - 1); };
try { print(k(1) + "\n"); } catch (e) { print(e + "\n"); }
// inside a function the same rule holds
function outer() {
  local function inner(n) { return n == 0 ? "inner done" : inner(n - 1); }
  try { return inner(1); } catch (e) { return e; }
}
print(outer() + "\n");
