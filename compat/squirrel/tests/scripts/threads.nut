// a thread runs a function on its own stack
local th = newthread(function(a, b) { return a * b; });
print(typeof th + " " + th.getstatus() + " " + th.call(6, 7) + "\n");
// suspend hands a value to the caller; wakeup hands one back
local worker = newthread(function(start) {
  local got = suspend(start + 1);
  got = suspend(got * 10);
  return "done " + got;
});
print(worker.call(1) + " " + worker.getstatus() + "\n");
print(worker.wakeup(5) + "\n");
print(worker.wakeup("x") + " " + worker.getstatus() + "\n");
try { worker.wakeup(1); } catch (e) { print(e + "\n"); }
function producer() {
  for (local i = 0; i < 3; i++) suspend(i);
  return null;
}
local p = newthread(producer);
local seen = [p.call()];
while (p.getstatus() == "suspended") seen.push(p.wakeup());
foreach (s in seen) print(s + " ");
print("\n");
local nested = newthread(function() { return [1].map(@(x) suspend(x)); });
try { nested.call(); } catch (e) { print(e + "\n"); }
local left = newthread(function() { suspend("waiting"); });
print(left.call() + "\n");  // a thread left suspended is freed with the VM
