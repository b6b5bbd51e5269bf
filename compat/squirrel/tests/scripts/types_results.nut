// typeof asks an instance's _typeof; type() always tells the real type
class Vec { function _typeof() { return "vec"; } }
local v = Vec(), d = {}.setdelegate({ function _typeof() { return "custom"; } });
print(typeof v + " " + type(v) + " " + typeof d + " " + type(d) + " " + typeof Vec + "\n");
// the types of results
foreach (r in [7 / 2, 7 / 2.0, 7.0 / 2, -7 / 2, 7 % 3, 7.5 % 2, 1 <=> 2, 1 < 2, 1 == 1.0, 2 * 1.0, 1 + 1, "a" + 1, 1 << 3, ~0]) {
  print(typeof r + ":" + r + " ");
}
print("\n");
// bools convert to numbers and strings
print(true.tointeger() + " " + false.tointeger() + " " + typeof true.tofloat() + ":" + true.tofloat() + " " +
      false.tofloat() + " " + true.tostring() + " " + typeof false.tostring() + "\n");
print("12".tointeger() + " " + typeof "1.5".tofloat() + " " + (3.9).tointeger() + " " + (-3.9).tointeger() + " " + (65).tochar() + "\n");
