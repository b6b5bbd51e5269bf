// integer arithmetic in nested loops
local sum = 0;
for (local i = 0; i < 3000; i++)
  for (local j = 0; j < 1000; j++)
    sum += (i ^ j) & 7;
print("loops " + sum + "\n");
