// table slot reads, writes and creation
local t = {};
for (local i = 0; i < 1000; i++) t["k" + i] <- i;
local keys = [];
foreach (k, v in t) keys.push(k);
local sum = 0;
for (local r = 0; r < 300; r++)
  foreach (k in keys) {
    t[k] = t[k] + 1;
    sum += t[k];
  }
local obj = { x = 1, y = 2 };
for (local i = 0; i < 1000000; i++) obj.x = obj.x + obj.y;
print("tables " + sum + " " + obj.x + "\n");
