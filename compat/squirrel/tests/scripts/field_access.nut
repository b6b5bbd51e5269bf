// reads and writes of fields through local objects and keys, in every form the compiler has
local t = { x = 1, y = 2 }, k = "y", a = [10, 20, 30], i = 1;
local r = (t.x = 5);
local s = (t[k] = 6);
print(r + " " + s + " " + t.x + " " + t.y + "\n");
t.x = t.y = 7;
a[i] = a[i + 1] = 0;
print(t.x + " " + t.y + " " + a[0] + a[1] + a[2] + "\n");
t.x += 3; t.x -= 1; t.x *= 4; t.x /= 3; t.x %= 7;
t[k] += 2; a[i] -= 5; a[0] *= 2;
print(t.x + " " + t[k] + " " + a[0] + " " + a[1] + "\n");
print((t.x += 100) + " " + (a[i] += 1) + "\n");
// the object and the key are the locals' values when the store happens
local other = { x = 0 };
local o = t;
o.x = (o = other, 42);
print(t.x + " " + other.x + "\n");
local kk = "x";
t[kk] = (kk = "y", 9);
print(t.x + " " + t.y + "\n");
// misses, metamethods and delegates behave as in every other form
local nk = "nz", j = 5, m = -1;
try { print(t.nope); } catch (e) { print(e + "\n"); }
try { print(t[nk]); } catch (e) { print(e + "\n"); }
try { t.nope = 1; } catch (e) { print(e + "\n"); }
try { a[j] = 1; } catch (e) { print(e + "\n"); }
try { print(a[m]); } catch (e) { print(e + "\n"); }
try { a[j] += 1; } catch (e) { print(e + "\n"); }
class P {
  v = 0;
  log = "";
  function _get(key) { return "get " + key; }
  function _set(key, val) { log += key + "=" + val + " "; }
}
local p = P(), pk = "w";
p.v += 2; p.z = 3; p[pk] = 4; p.v = p.q;
print(p.v + " | " + p.log + "| " + p[pk] + "\n");
local proto = { shared = 1 };
local child = {}.setdelegate(proto);
child.shared += 1;
print(proto.shared + " " + child.rawin("shared") + "\n");
local list = [1, 2];
local holder = { l = list.weakref() };
print(holder.l[1] + " " + typeof holder.l + "\n");
