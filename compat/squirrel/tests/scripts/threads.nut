// a thread runs a function on its own stack
local th = newthread(function(a, b) { return a * b; });
print(typeof th + " " + th.getstatus() + " " + th.call(6, 7) + "\n");
