// string building and formatting
local total = 0;
for (local r = 0; r < 200; r++) {
  local s = "";
  for (local i = 0; i < 500; i++) s += i + ",";
  total += s.len();
}
local parts = [];
for (local i = 0; i < 100000; i++) parts.push(format("%d:%s", i, "x"));
print("strings " + total + " " + parts.len() + "\n");
