// strings and their delegate
local s = "Hello, World";
print(s.len() + " " + s[0] + " " + s.slice(7) + " " + s.slice(0, -7) + "\n");
print(s.find("o") + " " + s.find("o", 5) + " " + s.find("zz") + "\n");
print(s.tolower() + " " + s.toupper() + "\n");
print("42".tointeger() + 1 + " " + "2.5".tofloat() * 2 + " " + "17".tofloat() + "\n");
try { "4x".tointeger(); } catch (e) { print(e + "\n"); }
print("tab\there\nnew \"quoted\" \\ \x41\x42\n");
print(@"verbatim \n ""quote""" + "\n");
local multi = @"line1
line2";
print(multi.len() + "\n");
print(("a" < "b") + " " + ("abc" == "ab" + "c") + " " + ("Z" < "a") + "\n");
local built = "";
for (local i = 0; i < 5; i++) built += i;
print(built + "\n");
foreach (i, c in "abc") print(i + ":" + c.tochar() + " ");
print("\n");
print("x".len() + " " + "".len() + "\n");
try { print(s[100]); } catch (e) { print(e + "\n"); }
print("abc".slice(1, 2) + "\n");
try { "abc".slice(2, 1); } catch (e) { print(e + "\n"); }
