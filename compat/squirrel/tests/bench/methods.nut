// method calls on instances and tables, field reads
class Point {
  x = 0; y = 0;
  constructor(ax, ay) { x = ax; y = ay; }
  function len2() { return x * x + y * y; }
  function add(o) { return Point(x + o.x, y + o.y); }
}
local acc = Point(0, 0), step = Point(1, 2), sum = 0;
for (local i = 0; i < 200000; i++) {
  acc = acc.add(step);
  sum += acc.len2() & 1023;
}
local obj = { n = 0, inc = function(d) { n += d; } };
for (local i = 0; i < 300000; i++) obj.inc(i & 3);
print("methods " + sum + " " + obj.n + "\n");
