// generators: yield, resume, foreach and status
function range(n) {
  for (local i = 0; i < n; i++) yield i;
  return null;
}
foreach (v in range(4)) print(v + " ");
print("\n");
foreach (i, v in range(3)) print(i + ":" + v + " ");
print("\n");
local g = range(2);
print(g.getstatus() + " ");
print(resume g + " ");
print(resume g + " ");
print(resume g + " ");
print(g.getstatus() + "\n");
try { resume g; } catch (e) { print(e + "\n"); }
function fibs() {
  local a = 0, b = 1;
  while (true) {
    yield a;
    local t = a + b;
    a = b;
    b = t;
  }
}
local out = [];
foreach (f in fibs()) {
  if (f > 50) break;
  out.push(f);
}
foreach (f in out) print(f + " ");
print("\n");
function withTry() {
  try {
    yield 1;
    throw "inside";
  } catch (e) {
    yield "caught " + e;
  }
  yield 3;
}
foreach (v in withTry()) print(v + " ");
print("\n");
function gen2(x) { local captured = x; yield function() { return captured; }; }
local fn = resume gen2(9);
print(fn() + "\n");
try { resume 5; } catch (e) { print(e + "\n"); }
