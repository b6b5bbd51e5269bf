// tables: slots, <- and =, delete, in, raw access, delegates, iteration, clone
local t = { a = 1, ["b"] = 2, "c": 3, function f() { return a + b; } };
t.d <- 4;
t["e"] <- 5;
t.a = 10;
print(t.len() + " " + t.f() + " " + t.d + " " + t["e"] + "\n");
try { t.nope = 1; } catch (e) { print(e + "\n"); }
try { print(t.nope); } catch (e) { print(e + "\n"); }
print(("a" in t) + " " + ("zz" in t) + "\n");
local old = delete t.a;
print(old + " " + ("a" in t) + " " + t.len() + "\n");
t.rawset("r", 7);
print(t.rawget("r") + " " + t.rawin("r") + " " + t.rawin("q") + "\n");
local keys = [];
foreach (k, v in { x = 1, y = 2, z = 3 }) keys.push(k + v);
keys.sort();
foreach (k in keys) print(k + " ");
print("\n");
local parent = { greet = function() { return "hi " + name; } };
local child = { name = "kid" };
child.setdelegate(parent);
print(child.greet() + " " + (child.getdelegate() == parent) + " " + ("greet" in child) + "\n");
local meta = {
  _get = function(k) { return "virtual " + k; },
  _set = function(k, v) { ::print("set " + k + "=" + v + "\n"); },
  _newslot = function(k, v) { ::print("newslot " + k + "\n"); },
  _delslot = function(k) { ::print("delslot " + k + "\n"); },
  _add = function(o) { return "added"; },
  _typeof = function() { return "special"; },
  _tostring = function() { return "T!"; },
  _call = function(thisobj, x) { return x * 2; }
};
local s = {}.setdelegate(meta);
print(s.foo + "\n");
s.bar = 5;
s.baz <- 6;
delete s.qux;
print((s + 1) + " " + typeof s + " " + s + " " + s(21) + "\n");
local orig = { n = 1, inner = { m = 2 } };
local cp = clone orig;
cp.n = 5;
cp.inner.m = 9;
print(orig.n + " " + orig.inner.m + " " + cp.n + "\n");
local nums = { [1] = "one", [2.5] = "two and a half", [true] = "yes" };
print(nums[1] + " " + nums[2.5] + " " + nums[true] + "\n");
try { nums[null] <- 1; } catch (e) { print(e + "\n"); }
t.clear();
print(t.len() + "\n");
local big = {};
for (local i = 0; i < 1000; i++) big[i] <- i * i;
for (local i = 0; i < 1000; i += 2) delete big[i];
local total = 0;
foreach (k, v in big) total += v;
print(big.len() + " " + total + "\n");
// _get and _set signal a missing key with 'throw null'
local strict = {}.setdelegate({
  _get = function(k) { if (k == "known") return 1; throw null; },
  _set = function(k, v) { throw null; }
});
print(strict.known + "\n");
try { print(strict.unknown); } catch (e) { print(e + "\n"); }
try { strict.x = 1; } catch (e) { print(e + "\n"); }
print(("known" in strict) + " " + ("unknown" in strict) + "\n");
