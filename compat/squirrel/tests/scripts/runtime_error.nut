print("before\n");
function fails() { return undefinedthing + 1; }
fails();
print("after\n");
