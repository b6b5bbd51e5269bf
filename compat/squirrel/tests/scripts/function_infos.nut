// getinfos() describes a function: varargs is the integer 0 or 1
function plain(a, b = 2) {}
function vararg(a, ...) {}
local lambda = @(x) x;
foreach (label, f in { plain = plain, vararg = vararg, lambda = lambda }) {
  local i = f.getinfos();
  local params = "";
  foreach (p in i.parameters) params += p + " ";
  print(label + ": native " + i.native + ", varargs " + typeof i.varargs + " " + i.varargs +
        ", parameters " + params + "defaults " + i.defparams.len() + "\n");
}
print("sum " + (plain.getinfos().varargs + vararg.getinfos().varargs) + "\n");
local n = print.getinfos();
print(n.name + ": native " + n.native + ", paramscheck " + n.paramscheck + "\n");
