// integer and float arithmetic with Squirrel's rules
print((7 / 2) + " " + (-7 / 2) + " " + (7 % 3) + " " + (-7 % 3) + " " + (7 % -3) + "\n");
print((7.0 / 2) + " " + (7 / 2.0) + " " + (7.5 % 2) + " " + (1 / 3.0) + "\n");
print((2147483647 + 1) + " " + (-2147483647 - 2) + " " + (65536 * 65536) + " " + (0x7fffffff * 3) + "\n");
print((0xF0 & 0x3C) + " " + (0xF0 | 0x0F) + " " + (0xFF ^ 0x0F) + " " + (~0) + " " + (~5) + "\n");
print((1 << 4) + " " + (-16 >> 2) + " " + (-16 >>> 28) + " " + (1 << 31) + "\n");
print(("a" + 1) + " " + (1 + "a") + " " + ("x" + 1.5) + " " + ("n" + null) + " " + ("b" + true) + "\n");
print((1 < 2) + " " + (2 <= 1) + " " + (1.5 > 1) + " " + ("abc" < "abd") + " " + ("b" >= "abc") + "\n");
print((1 <=> 2) + " " + (2 <=> 2) + " " + (3 <=> 2) + " " + ("b" <=> "a") + "\n");
print((-(3)) + " " + (-(2.5)) + " " + (!0) + " " + (!1) + " " + (!null) + "\n");
local i = 5;
i += 3; print(i + " ");
i -= 1; print(i + " ");
i *= 2; print(i + " ");
i /= 3; print(i + " ");
i %= 3; print(i + "\n");
local f = 1.0;
f += 1; print(f + " " + typeof f + "\n");
local n = 10;
print(n++ + " " + n + " " + ++n + " " + n-- + " " + --n + "\n");
local fl = 0.5; fl++; print(fl + "\n");
print((1 || 0) + " " + (0 || "x") + " " + (0 && 1) + " " + (2 && 3) + " " + (null || null) + "\n");
try { print(1 / 0); } catch (e) { print(e + "\n"); }
try { print(1 % 0); } catch (e) { print(e + "\n"); }
print((1.0 / 0 > 1e30) + "\n");
try { print(1 + null); } catch (e) { print(e + "\n"); }
try { print({} - 1); } catch (e) { print(e + "\n"); }
try { print(1.5 & 1); } catch (e) { print(e + "\n"); }
try { print(1 < "a"); } catch (e) { print(e + "\n"); }
try { print(-"a"); } catch (e) { print(e + "\n"); }
