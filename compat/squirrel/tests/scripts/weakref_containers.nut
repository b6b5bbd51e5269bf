// a weak reference does not keep its target: the target goes with its last strong reference
local a = [1, 2], t = { k = 1 };
local wa = a.weakref(), wt = t.weakref();
local holder = { arr = a, list = [t] };
a = null; t = null;
print(typeof wa.ref() + " " + typeof wt.ref() + "\n");
holder = null;
print(wa.ref() + " " + wt.ref() + "\n");
// instances and closures alike
class C {}
local c = C(), f = function() { return 1; };
local wc = c.weakref(), wf = f.weakref();
print(typeof wc.ref() + " " + wf.ref()() + "\n");
c = null; f = null;
print(wc.ref() + " " + wf.ref() + "\n");
// numbers and bools are values: weakref() gives the value itself
print(typeof (5).weakref() + " " + (5).weakref() + " " + typeof (1.5).weakref() + " " + typeof true.weakref() + "\n");
// a weak reference kept in a container reads as its target, null once the target is gone
local slots = {}, list = ["first", "second"];
slots.list <- list.weakref();
local arr = [list.weakref()];
print(slots.list[0] + " " + typeof slots.list + " " + typeof arr[0] + " " + arr[0][1] + "\n");
function kinds(t) { foreach (k, v in t) print(k + " is " + typeof v + "\n"); }
kinds(slots);
list = 123;
print(typeof slots.list + " " + typeof arr[0] + "\n");
// in a local it stays a weak reference
local w = slots.weakref();
print(typeof w + " " + typeof w.ref() + "\n");
// a cycle goes when the collector runs
local cyc = {};
cyc.self <- cyc;
local wcyc = cyc.weakref();
cyc = null;
print(typeof wcyc.ref() + " ");
collectgarbage();
print(wcyc.ref() + "\n");
