// classes: members, constructors, inheritance, base, static, instanceof, metamethods
class Animal {
  name = null;
  legs = 4;
  static kingdom = "animalia";
  constructor(n) { name = n; }
  function speak() { return name + " makes a sound"; }
  function describe() { return name + " has " + legs + " legs"; }
}
class Bird extends Animal {
  legs = 2;
  constructor(n) { base.constructor(n + " the bird"); }
  function speak() { return base.speak() + ": tweet"; }
}
local a = Animal("rex"), b = Bird("tweety");
print(a.speak() + "\n" + b.speak() + "\n" + b.describe() + "\n");
print((b instanceof Bird) + " " + (b instanceof Animal) + " " + (a instanceof Bird) + "\n");
print(Animal.kingdom + " " + b.kingdom + " " + typeof a + " " + typeof Animal + "\n");
print((b.getclass() == Bird) + " " + (Bird.getbase() == Animal) + "\n");
a.legs = 3;
print(a.legs + " " + Animal("x").legs + "\n");
try { a.wings = 2; } catch (e) { print(e + "\n"); }
try { a.wings <- 2; } catch (e) { print(e + "\n"); }
class Vec {
  x = 0; y = 0;
  constructor(ax, ay) { x = ax; y = ay; }
  function _add(o) { return Vec(x + o.x, y + o.y); }
  function _sub(o) { return Vec(x - o.x, y - o.y); }
  function _mul(k) { return Vec(x * k, y * k); }
  function _unm() { return Vec(-x, -y); }
  function _tostring() { return "(" + x + "," + y + ")"; }
  function _cmp(o) { return (x + y) <=> (o.x + o.y); }
  function _typeof() { return "vec"; }
}
local v = Vec(1, 2) + Vec(3, 4);
print(v + " " + (v - Vec(1, 1)) + " " + (v * 2) + " " + (-v) + " " + typeof v + "\n");
print((Vec(1, 1) < Vec(2, 2)) + " " + (Vec(5, 5) > Vec(1, 1)) + "\n");
class Bag {
  items = null;
  constructor() { items = {}; }
  function _get(k) { return k in items ? items[k] : "none:" + k; }
  function _set(k, val) { items[k] <- val; }
  function _call(thisobj, n) { return "called " + n; }
  function _nexti(prev) {
    local keys = ["a", "b"];
    if (prev == null) return keys[0];
    local i = keys.find(prev);
    return i + 1 < keys.len() ? keys[i + 1] : null;
  }
}
local bag = Bag();
bag.color = "red";
print(bag.color + " " + bag.size + " " + bag(7) + "\n");
bag.a = 1;
bag.b = 2;
foreach (k, val in bag) print(k + "=" + val + " ");
print("\n");
class Counter {
  static count = [0];
  id = 0;
  constructor() { count[0]++; id = count[0]; }
  function _cloned(orig) { id = orig.id * 10; }
}
local c1 = Counter(), c2 = Counter(), c3 = clone c2;
print(c1.id + " " + c2.id + " " + c3.id + " " + Counter.count[0] + "\n");
local Anon = class { function hi() { return "anon"; } };
print(Anon().hi() + "\n");
class Shape </ tag = "shape" /> {
  </ doc = "the area" /> area = 0;
}
print(Shape.getattributes(null).tag + " " + Shape.getattributes("area").doc + "\n");
Animal.newmethod <- function() { return "late " + name; };
try { print(Animal("z").newmethod() + "\n"); } catch (e) { print(e + "\n"); }
class Base2 { function who() { return "base2"; } function call_who() { return who(); } }
class Derived2 extends Base2 { function who() { return "derived2"; } }
print(Derived2().call_who() + "\n");
local inst = Animal("q");
print(inst.rawin("name") + " " + inst.rawget("legs") + "\n");
foreach (k, val in Vec) if (k == "_tostring") print("member " + k + "\n");
