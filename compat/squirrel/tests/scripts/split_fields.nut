// split keeps the empty fields before and between separators, none after the last one
function show(a) {
  local s = a.len() + ":";
  foreach (x in a) s += "[" + x + "]";
  print(s + "\n");
}
show(split("a,,b", ","));
show(split(",a", ","));
show(split("a,", ","));
show(split(",,", ","));
show(split("", ","));
show(split("abc", ","));
show(split("1.2-3;4/5", ".-/;"));
show(split("key = value", " ="));
try { split("a", ""); } catch (e) { print(e + "\n"); }
