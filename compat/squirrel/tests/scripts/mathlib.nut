// the standard math library (its functions are globals)
print(sqrt(16) + " " + pow(2, 10) + " " + floor(2.7) + " " + ceil(2.2) + "\n");
print(abs(-5) + " " + fabs(-2.5) + " " + typeof abs(-5) + " " + typeof floor(1) + "\n");
print(format("%.4f %.4f %.4f %.4f\n", sin(PI / 2), cos(0), atan2(1, 1), exp(1)));
print(format("%.3f %.3f %.3f\n", log(exp(2)), log10(1000), tan(0)));
print(format("%.4f %.4f %.4f\n", asin(1), acos(1), atan(1)));
srand(123);
local first = [rand(), rand(), rand()];
srand(123);
local again = [rand(), rand(), rand()];
print((first[0] == again[0] && first[2] == again[2]) + "\n");
local inRange = true;
for (local i = 0; i < 100; i++) {
  local r = rand();
  if (r < 0 || r > RAND_MAX) inRange = false;
}
print(inRange + " " + (RAND_MAX >= 32767) + "\n");
print((PI > 3.14 && PI < 3.15) + "\n");
