// tables as records and dictionaries: literals made in a loop, field updates through
// constant keys, counting in a dictionary with 'in', integer keys, iteration, deletion
local entities = [];
for (local i = 0; i < 2000; i++)
  entities.push({ x = i, y = 0, vx = i % 7 - 3, vy = 1, hp = 100, alive = true, tag = "e" + (i % 50) });
for (local step = 0; step < 100; step++) {
  foreach (e in entities) {
    e.x += e.vx;
    e.y += e.vy;
    if (e.x < 0 || e.x > 5000) e.vx = -e.vx;
    e.hp -= 1;
    e.alive = e.hp > 0;
  }
}
local counts = {};
for (local r = 0; r < 20; r++)
  foreach (e in entities) {
    local k = e.tag;
    if (k in counts) counts[k] += 1;
    else counts[k] <- 1;
  }
local grid = {};
for (local i = 0; i < 100000; i++) grid[(i * 7919) % 4096] <- i;
local sum = 0;
foreach (k, v in grid) sum += v & 255;
for (local i = 0; i < 4096; i += 2) delete grid[i];
local made = 0;
for (local i = 0; i < 100000; i++) {
  local p = { a = i, b = { c = i + 1 } };
  made += p.b.c - p.a;
}
local hp = 0;
foreach (e in entities) hp += e.hp;
print("records " + counts.len() + " " + counts["e7"] + " " + sum + " " + grid.len() + " " + made + " " + hp + "\n");
