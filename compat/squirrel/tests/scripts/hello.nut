print("hello\n");
