// weak references and the cycle collector
local t = { name = "target" };
local w = t.weakref();
print(typeof w + " " + w.ref().name + "\n");
t = null;
print((w.ref() == null) + "\n");
local a = {}, b = {};
a.other <- b;
b.other <- a;
local wa = a.weakref();
a = null;
b = null;
print((wa.ref() != null) + "\n");
local n = collectgarbage();
print((n >= 2) + " " + (wa.ref() == null) + "\n");
print(typeof (5).weakref() + " " + (5).weakref() + "\n");
local arr = [1];
arr.push(arr);
local warr = arr.weakref();
arr = null;
collectgarbage();
print((warr.ref() == null) + "\n");
class Node { next = null; }
local n1 = Node(), n2 = Node();
n1.next = n2; n2.next = n1;
local wn = n1.weakref();
n1 = null; n2 = null;
collectgarbage();
print((wn.ref() == null) + "\n");
