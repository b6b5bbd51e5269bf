// local, const and enum
local a = 1, b = a + 1, c;
print(a + " " + b + " " + c + "\n");
{
  local a = 10;  // shadows the outer a inside the block
  print(a + "\n");
}
print(a + "\n");
const LIMIT = 100;
const NAME = "squirrel";
const NEG = -5;
const PIE = 3.5;
print(LIMIT + " " + NAME + " " + NEG + " " + PIE + "\n");
enum Color { red, green = 10, blue, alpha = "a" }
print(Color.red + " " + Color.green + " " + Color.blue + " " + Color.alpha + "\n");
function usesConst() { return LIMIT * 2; }
print(usesConst() + "\n");
local x = 1;
local function f() { return x; }
x = 2;
print(f() + "\n");
print(__LINE__ + " " + (__FILE__.find("locals_consts_enums.nut") != null) + "\n");
