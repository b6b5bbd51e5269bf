// this, environments, :: and the root table, <- versus =
counter <- 0;
function bump() { counter++; return counter; }
bump(); bump();
print(counter + " " + ::counter + "\n");
::rootonly <- "root";
print(rootonly + "\n");
try { undefinedglobal = 1; } catch (e) { print(e + "\n"); }
local obj = {
  v = 5,
  get = function() { return this.v; },
  getRoot = function() { return ::counter; },
  useGlobal = function() { return bump(); }
};
print(obj.get() + " " + obj.getRoot() + " " + obj.useGlobal() + "\n");
// a function called through a table sees the table as 'this' and falls back to the root
local env = { counter = 100 };
function readCounter() { return counter; }
print(readCounter.call(env) + " " + readCounter() + "\n");
local bound = readCounter.bindenv(env);
print(bound() + "\n");
function setsThis() { counter = 7; }
setsThis.call(env);
print(env.counter + " " + counter + "\n");
local events = {
  volume = 3,
  play = function() { return volume * 2 + helper(); }
};
function helper() { return 1; }
print(events.play() + "\n");
print((getroottable() == ::getroottable()) + " " + ("bump" in getroottable()) + "\n");
local t = {};
t.slot <- 1;
t.slot = 2;
print(t.slot + "\n");
print(typeof getconsttable() + "\n");
