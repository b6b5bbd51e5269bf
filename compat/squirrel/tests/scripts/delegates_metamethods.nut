// 'in' and rawin look at the table's own slots alone: not its delegates, their _get or the
// default delegate
local proto = { x = 1, function _get(k) { return "got " + k; } };
local t = { y = 2 }.setdelegate(proto);
print(("x" in t) + " " + ("y" in t) + " " + ("z" in t) + " " + ("len" in t) + " " + ("_get" in t) + "\n");
print(t.rawin("x") + " " + t.rawin("y") + " " + t.len() + "\n");
// a missing key goes to _get; a key of the delegate is read from it
print(t.z + " " + t.x + " " + t[5] + "\n");
// assigning a key that only the delegate has changes the delegate's slot
t.x = 10;
print(proto.x + " " + t.rawin("x") + " " + t.x + "\n");
// _set, _newslot and _delslot see what the table itself lacks
local log = [];
local hooks = {
  function _set(k, v) { log.push("set " + k + "=" + v); }
  function _newslot(k, v) { log.push("newslot " + k + "=" + v); }
  function _delslot(k) { log.push("delslot " + k); }
};
local t2 = { a = 1 }.setdelegate(hooks);
t2.b = 2;   // missing: _set
t2.a = 3;   // present: plain assignment
t2.c <- 4;  // new: _newslot
t2.a <- 5;  // present: plain new slot
delete t2.a;  // _delslot, the slot stays
foreach (l in log) print(l + "\n");
print(t2.a + " " + t2.rawin("b") + " " + t2.rawin("c") + "\n");
// the metamethods of a delegate's delegate answer too
local outer = {}.setdelegate({}.setdelegate({ function _get(k) { return "deep " + k; } }));
print(outer.q + "\n");
// without _set a missing key is an error; _get and _set signal a miss with 'throw null'
local plain = {}.setdelegate({});
try { plain.nope = 1; } catch (e) { print(e + "\n"); }
local strict = {}.setdelegate({ function _get(k) { throw null; } });
try { print(strict.nope); } catch (e) { print(e + "\n"); }
// instances: _get and _set for what the class does not declare; 'in' sees only members
class Bag {
  items = null;
  constructor() { items = {}; }
  function _get(k) { if (k in items) return items[k]; throw null; }
  function _set(k, v) { items[k] <- v; }
}
local bag = Bag();
bag.apple = 3;
print(bag.apple + " " + ("apple" in bag) + " " + ("items" in bag) + " " + bag.items.len() + "\n");
try { print(bag.pear); } catch (e) { print(e + "\n"); }
