// every value type, its typeof and its string form
local values = [null, 1, 2.5, true, "str", {}, [], function() {}, print, class {}, regexp("a")];
foreach (v in values) print(typeof v + "\n");
local C = class { x = 1 };
print(typeof C() + "\n");
print(typeof (function() { yield 1; })() + "\n");
print(typeof {}.weakref() + "\n");
print(typeof newthread(function() {}) + "\n");
print(type(C()) + " " + type(1.0) + "\n");
print(null + " " + 1 + " " + 2.5 + " " + true + " " + false + "\n");
print(0.1 + " " + 1.0 + " " + 1e10 + " " + 123456789.0 + " " + -0.5 + "\n");
print('a' + " " + 'A'.tochar() + " " + 0x1F + " " + 017 + "\n");
print((1.5).tointeger() + " " + (-1.5).tointeger() + " " + (3).tofloat() + " " + true.tointeger() + "\n");
print((1 == 1.0) + " " + (null == false) + " " + ("a" == "a") + " " + ([] == []) + "\n");
// truth values: null, 0, 0.0 and false are false
foreach (v in [null, 0, 0.0, false, 1, "", [], {}]) print(v ? "T" : "F");
print("\n");
