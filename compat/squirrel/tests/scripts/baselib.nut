// base library functions
local f = compilestring("return 6 * 7");
print(f() + " " + typeof f + "\n");
local g = compilestring("local a = vargv[0]; return a + 1;", "snippet");
print(g(9) + "\n");
try { compilestring("local = 1"); } catch (e) { print("compile: " + e + "\n"); }
try { assert(1 == 2); } catch (e) { print(e + "\n"); }
assert(true);
local arr = array(3);
print(arr.len() + " " + arr[0] + "\n");
function where() {
  local info = getstackinfos(1);
  return info.func + " line " + info.line + " " + typeof info.locals;
}
print(where() + "\n");
local seen = null;
seterrorhandler(function(e) { ::print("handler got " + e + "\n"); });
print(type(print) + " " + typeof getroottable() + " " + (getconsttable() != null) + "\n");
print((_intsize_ == 4) + " " + (_floatsize_ == 4) + " " + (_charsize_ == 1) + " " + (_version_.find("Squirrel") == 0) + "\n");
class Base { static function _inherited(attr) { ::print("inherited by a " + typeof this + " " + attr + "\n"); } }
class Derived extends Base {}
local root = getroottable();
print(("Derived" in root) + "\n");
print(collectgarbage() >= 0);
print("\n");
