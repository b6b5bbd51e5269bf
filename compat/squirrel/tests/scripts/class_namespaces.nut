// classes declared into nested tables, members added before the first instance
FakeNamespace <- { Utils = {} }
class FakeNamespace.Utils.SuperClass {
  constructor() { ::print("FakeNamespace.Utils.SuperClass\n") }
  function DoSomething() { ::print("DoSomething()\n") }
}
function FakeNamespace::Utils::SuperClass::DoSomethingElse() { ::print("DoSomethingElse()\n") }
local testy = FakeNamespace.Utils.SuperClass();
testy.DoSomething();
testy.DoSomethingElse();
class Foo { testy = null; static classname = "The class name is foo"; }
Foo.stuff <- 10;
Foo.testy = "I'm a string";
function Foo::DoSomething(a, b) { return a + b; }
local f = Foo();
print(f.stuff + " " + f.testy + " " + f.DoSomething(1, 2) + " " + f.classname + "\n");
try { Foo.more <- 1; } catch (e) { print(e + "\n"); }
try { f.classname = "x"; } catch (e) { print(e + "\n"); }
